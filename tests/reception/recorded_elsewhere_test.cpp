// The look-up of what other runs recorded, for a run that meets one of their operations: one
// statement prepared once, each execution seeing every commit until then, for any number of
// ids and the longest of them.
#include "database.h"
#include "database/connection.h"
#include "recorded_elsewhere.h"

#include <gtest/gtest.h>

namespace ctavrin::test {
namespace {

TEST(RecordedElsewhere, EachLookUpSeesWhatWasCommittedUntilThen) {
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection run;
    configureTestConnection(run, Access::Server, db.Path());
    reception::RecordedElsewhere lookup(run);
    // Ids of ten digits, the longest texts, more than one statement takes.
    constexpr int kIds = 2500;
    QList<qint32> ids;
    for (int i = 0; i < kIds; ++i)
        ids.append(2147483647 - 2 * i);
    int statements = 0;
    EXPECT_TRUE(lookup.Find(ids, statements).isEmpty());
    EXPECT_EQ(statements, 4);

    // Another connection commits every other one of them, and one that is not asked for.
    scalar(Access::Server, db.Path(),
           QStringLiteral("execute block as declare i integer = 0; begin "
                          "while (i < %1) do begin "
                          "insert into operacoes_aditivos (id, uuid) values (2147483647 - 2 * :i, "
                          "'u'); i = i + 2; end "
                          "insert into operacoes_aditivos (id, uuid) values (7, 'u'); end")
               .arg(kIds));
    QSet<qint32> expected;
    for (int i = 0; i < kIds; i += 2)
        expected.insert(2147483647 - 2 * i);
    EXPECT_EQ(lookup.Find(ids, statements), expected);
    EXPECT_EQ(statements, 8) << "the same statement, executed again";
    EXPECT_EQ(lookup.Find({7, 8}, statements), (QSet<qint32>{7}));
    EXPECT_TRUE(lookup.Find({}, statements).isEmpty());
    EXPECT_EQ(statements, 9);
}

} // namespace
} // namespace ctavrin::test
