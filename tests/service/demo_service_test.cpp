// The demo service stops whenever it is asked, also at once after its start: a test that
// ends (or skips) right away, or a person who stops it as it comes up, never waits on it.
#include "demo_service.h"

#include <gtest/gtest.h>

namespace {

TEST(DemoService, StopsRightAfterItsStart) {
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        ctavrin::demo::DemoService demo("robo@example.com", "segredo");
        demo.addAssignor({1, 1, 1000, "12345678000195"});
        ASSERT_GT(demo.start(), 0);
        demo.stop();
    }
    // And once more on the same object, stopped twice.
    ctavrin::demo::DemoService demo("robo@example.com", "segredo");
    ASSERT_GT(demo.start(), 0);
    demo.stop();
    demo.stop();
    ASSERT_GT(demo.start(), 0);
}

} // namespace
