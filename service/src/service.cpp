#include "service/service.h"

namespace ctavrin::service {

const char* libraryName() {
    return "service";
}

} // namespace ctavrin::service
