// The arena of texts and the records' texts kept in it.

#include "binding/conversor.h"
#include "binding/records.h"
#include "binding/texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ctavrin::binding {
namespace {

// A text of `size` bytes that differs from its neighbours in size and content.
std::string sampleText(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 31 + seed * 7) % 256);
    }
    return text;
}

// Sizes around the places where the size before the text takes one more octet (128, 16384)
// and where a text gets a block of its own (32 KiB with its size), and beyond a whole block.
TEST(TextArena, EachTextComesBackAsStored) {
    const std::vector<std::size_t> sizes{1,     2,     127,   128,   129,    255,
                                         16383, 16384, 32764, 32765, 32766,  32767,
                                         32768, 65533, 65536, 65537, 200000, 3};
    TextArena arena;
    std::vector<std::string> stored;
    std::vector<TextRef> places;
    // Several rounds, so texts fall at every offset of a block and after texts of their own
    // block; every text is read again at the end, after all the later ones were stored.
    for (unsigned round = 0; round < 40; ++round) {
        for (const std::size_t size : sizes) {
            stored.push_back(sampleText(size + round % 3, round));
            places.push_back(arena.Store(stored.back()));
            ASSERT_EQ(arena.Read(places.back()), stored.back()) << size << " " << round;
        }
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(arena.Read(places[i]), stored[i]) << i;
    }
}

TEST(TextArena, EmptyTextTakesNoRoom) {
    TextArena arena;
    EXPECT_EQ(arena.Store("").m_place, 0u);
    EXPECT_EQ(arena.Read(TextRef{}), "");
    EXPECT_EQ(arena.Reserved(), 0u);
}

// Many short texts, as the titles of a large response have: they fill block after block,
// and the blocks are no larger than they need to be.
TEST(TextArena, ManyShortTexts) {
    TextArena arena;
    std::vector<TextRef> places;
    std::size_t bytes = 0;
    for (unsigned i = 0; i < 300000; ++i) {
        const std::string text = std::to_string(900000 + i);
        bytes += text.size() + 1;
        places.push_back(arena.Store(text));
    }
    for (unsigned i = 0; i < 300000; ++i) {
        ASSERT_EQ(arena.Read(places[i]), std::to_string(900000 + i));
    }
    EXPECT_LT(arena.Reserved(), bytes + bytes / 20);
}

// Writing a property again keeps only the new text; the others keep theirs. A text may be
// written from a view of another text of the same record.
TEST(RecordTexts, WritingOverAText) {
    TItems title;
    title.Setid("1");
    title.Setuuid("abc");
    title.Setid("22");
    title.Setbuyer(title.uuid());
    title.Setuuid("");
    EXPECT_EQ(title.id(), "22");
    EXPECT_EQ(title.uuid(), "");
    EXPECT_EQ(title.buyer(), "abc");
    EXPECT_EQ(title.total(), "");
}

// A record that already holds texts keeps them when offered another arena; a new one
// stores into the arena it is offered.
TEST(RecordTexts, SharedArena) {
    auto arena = std::make_shared<TextArena>();
    TJSONResult earlier;
    earlier.Setid("7");
    earlier.ShareTexts(arena);
    earlier.Setstatus("P");
    EXPECT_EQ(earlier.id(), "7");
    EXPECT_EQ(earlier.status(), "P");
    EXPECT_EQ(arena->Reserved(), 0u);

    {
        TItems later;
        later.ShareTexts(arena);
        later.Setlocalization("Cobrança Simples");
        EXPECT_GT(arena->Reserved(), 0u);
        EXPECT_EQ(later.localization(), "Cobrança Simples");
    }
    EXPECT_EQ(arena.use_count(), 1);
}

// The records of one reading keep their texts after the reading has returned and the
// response's text is gone.
TEST(RecordTexts, TextsLiveWithTheRecords) {
    std::string response = R"({"data":[[{"id":"81","operations_titles":[)"
                           R"({"id":"1","buyer":"12.345.678/0001-95"},)"
                           R"({"id":"2","localization":"Ag\u00eancia Centro"}]}]],)"
                           R"("status":"200"})";
    auto reading = TConversorJSON::LerRespostaOperacoes(std::move(response));
    ASSERT_EQ(reading.operations->Count(), 1u);
    const TJSONResult& operation = *(*reading.operations)[0];
    const TTitleList* titles = operation.operations_titles();
    ASSERT_NE(titles, nullptr);
    ASSERT_EQ(titles->Count(), 2u);
    EXPECT_EQ(operation.id(), "81");
    EXPECT_EQ((*titles)[0]->buyer(), "12.345.678/0001-95");
    EXPECT_EQ((*titles)[1]->localization(), "Agência Centro");
    EXPECT_EQ((*titles)[1]->buyer(), "");
}

} // namespace
} // namespace ctavrin::binding
