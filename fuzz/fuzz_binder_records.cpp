// The binder over responses made from known records: the fuzzer's bytes choose the records,
// their texts and key order, keys of other names (data among them) with any value under
// them, the shape of "data" (operations directly or in arrays), other top-level keys and the
// blanks between tokens. Every record must come back with exactly the fields it was written
// with, in order, from both entry points; anything else aborts.

#include "binding/conversor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace ctavrin::binding;

// The choices, read from the fuzzer's bytes; zeros once they run out.
class TChoices {
public:
    TChoices(const std::uint8_t* pData, std::size_t pSize) : FData(pData), FSize(pSize) {}

    // A number from 0 to pMax.
    unsigned UpTo(unsigned pMax) {
        const unsigned octet = FPosition < FSize ? FData[FPosition++] : 0;
        return octet % (pMax + 1);
    }
    bool Yes() { return UpTo(1) == 1; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPosition = 0;
};

// A record as written: its text fields by property, and for an operation its title list.
struct TRecord {
    std::vector<std::pair<const TPropertyDescription*, std::string>> FFields;
    enum class TTitles { None, Null, List } FTitles = TTitles::None;
    std::vector<TRecord> FTitleList;
};

class TWriter {
public:
    explicit TWriter(TChoices& pChoices) : FChoices(pChoices) {}

    std::string FText;

    void Blank() {
        static constexpr std::string_view kBlanks[] = {"", "", "", " ", "\r\n  ", "\n\t", "  "};
        FText += kBlanks[FChoices.UpTo(6)];
    }

    void Literal(std::string_view pText) {
        Blank();
        FText += pText;
        Blank();
    }

    // A JSON string; a character may be written as its escape.
    void String(std::string_view pText) {
        Blank();
        FText += '"';
        static constexpr char kHex[] = "0123456789abcdef";
        for (const char c : pText) {
            const auto octet = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                FText += '\\';
                FText += c;
            } else if (octet < 0x20 || (octet < 0x80 && FChoices.UpTo(15) == 0)) {
                FText += "\\u00";
                FText += kHex[octet >> 4];
                FText += kHex[octet & 0xF];
            } else {
                FText += c;
            }
        }
        FText += '"';
        Blank();
    }

    // A key: the name in any letter case.
    void Key(std::string pName) {
        for (char& c : pName) {
            if (c >= 'a' && c <= 'z' && FChoices.UpTo(3) == 0) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        String(pName);
        FText += ':';
    }

    // A text of a few characters, among them quotes, backslashes, controls (no U+0000, which
    // is refused), accented letters and characters beyond the basic plane.
    std::string Value() {
        static constexpr std::string_view kPieces[] = {
            "a", "7", " ", "\"", "\\",   "/",  "\x1b",     "\t",   "\xC3\xA9", "\xF0\x9F\x98\x80",
            "{", "[", ",", ":",  "data", "id", "\xC2\x9B", "1e400"};
        std::string text;
        const unsigned size = FChoices.UpTo(6);
        for (unsigned i = 0; i < size; ++i) {
            text += kPieces[FChoices.UpTo(std::size(kPieces) - 1)];
        }
        return text;
    }

    // Any value under a key that matches no property: its keys may be property names.
    void Noise(int pDepth) {
        static constexpr std::string_view kScalars[] = {
            "null",     "true", "false", "0",
            "-12",      "2.5",  "1e400", "123456789012345678901234567890",
            "-0.0e-999"};
        switch (pDepth > 3 ? 0 : FChoices.UpTo(4)) {
        case 0:
            Literal(kScalars[FChoices.UpTo(std::size(kScalars) - 1)]);
            break;
        case 1:
            String(Value());
            break;
        case 2:
        case 3: {
            static constexpr std::string_view kKeys[] = {
                "id", "uuid", "status", "total", "data", "operations_titles", "buyer", "x"};
            Literal("{");
            const unsigned keys = FChoices.UpTo(3);
            for (unsigned i = 0; i < keys; ++i) {
                if (i > 0) {
                    FText += ',';
                }
                Key(std::string(kKeys[FChoices.UpTo(std::size(kKeys) - 1)]));
                Noise(pDepth + 1);
            }
            Literal("}");
            break;
        }
        default: {
            Literal("[");
            const unsigned elements = FChoices.UpTo(3);
            for (unsigned i = 0; i < elements; ++i) {
                if (i > 0) {
                    FText += ',';
                }
                Noise(pDepth + 1);
            }
            Literal("]");
        }
        }
    }

    // A key that matches no property of either record, with any value.
    void KeyWithoutProperty() {
        static constexpr std::string_view kNames[] = {"data", "x_extra", "meta", "dados", "_id"};
        Key(std::string(kNames[FChoices.UpTo(std::size(kNames) - 1)]));
        Noise(0);
    }

    // A record of pClass with an id and some of its other text fields, each once, with keys
    // of other names among them; an operation may carry a title list.
    TRecord Record(const TClassDescription& pClass, int pId, bool pIsOperation) {
        TRecord record;
        const TPropertyDescription* titleList = nullptr;
        std::vector<const TPropertyDescription*> texts;
        for (const TPropertyDescription& property : pClass.Properties()) {
            if (property.Kind() == TPropertyKind::Text) {
                if (property.Name() == "id" || FChoices.UpTo(2) == 0) {
                    texts.push_back(&property);
                }
            } else if (property.Kind() == TPropertyKind::ObjectList) {
                titleList = &property;
            }
        }
        // In an order of the choices.
        for (std::size_t i = 1; i < texts.size(); ++i) {
            std::swap(texts[i], texts[FChoices.UpTo(static_cast<unsigned>(i))]);
        }
        const std::size_t titlesPlace =
            FChoices.UpTo(static_cast<unsigned>(texts.size())); // among the text fields
        Literal("{");
        bool first = true;
        auto separate = [&] {
            if (!first) {
                FText += ',';
            }
            first = false;
        };
        for (std::size_t i = 0; i <= texts.size(); ++i) {
            if (FChoices.UpTo(3) == 0) {
                separate();
                KeyWithoutProperty();
            }
            if (pIsOperation && titleList != nullptr && i == titlesPlace) {
                const unsigned form = FChoices.UpTo(3);
                if (form == 1) {
                    separate();
                    Key(titleList->Name());
                    Literal("null");
                    record.FTitles = TRecord::TTitles::Null;
                } else if (form >= 2) {
                    separate();
                    Key(titleList->Name());
                    record.FTitles = TRecord::TTitles::List;
                    Literal("[");
                    const unsigned titles = FChoices.UpTo(4);
                    for (unsigned t = 0; t < titles; ++t) {
                        if (t > 0) {
                            FText += ',';
                        }
                        if (FChoices.UpTo(7) == 0) {
                            Literal("null"); // skipped by the list
                            FText += ',';
                        }
                        record.FTitleList.push_back(
                            Record(titleList->PropertyClass().ElementClass(),
                                   pId * 100 + static_cast<int>(t) + 1, false));
                    }
                    Literal("]");
                }
            }
            if (i < texts.size()) {
                const TPropertyDescription* property = texts[i];
                std::string value = property->Name() == "id" ? std::to_string(pId) : Value();
                separate();
                Key(property->Name());
                String(value);
                record.FFields.emplace_back(property, std::move(value));
            }
        }
        Literal("}");
        return record;
    }

    // The response: top-level keys of other names around data, whose array holds the
    // operations directly, in arrays of their own, or both, with empty arrays and scalars
    // among them.
    std::vector<TRecord> Response() {
        std::vector<TRecord> operations;
        Literal("{");
        if (FChoices.Yes()) {
            Key("status");
            Literal(FChoices.Yes() ? "200" : "\"200\"");
            FText += ',';
        }
        if (FChoices.Yes()) {
            Key("meta");
            Noise(0);
            FText += ',';
        }
        Key("data");
        Literal("[");
        const unsigned elements = 1 + FChoices.UpTo(3);
        int id = 1;
        for (unsigned e = 0; e < elements; ++e) {
            if (e > 0) {
                FText += ',';
            }
            switch (FChoices.UpTo(5)) {
            case 0:
                Literal(FChoices.Yes() ? "[]" : "5"); // no operation
                break;
            case 1:
            case 2:
                operations.push_back(Record(TJSONResult::ClassDescription(), id++, true));
                break;
            default: {
                Literal("[");
                const unsigned count = FChoices.UpTo(3);
                for (unsigned k = 0; k < count; ++k) {
                    if (k > 0) {
                        FText += ',';
                    }
                    operations.push_back(Record(TJSONResult::ClassDescription(), id++, true));
                }
                Literal("]");
            }
            }
        }
        Literal("]");
        if (FChoices.Yes()) {
            FText += ',';
            Key(FChoices.Yes() ? "message" : "x");
            Noise(0);
        }
        Literal("}");
        return operations;
    }

private:
    TChoices& FChoices;
};

[[noreturn]] void fail(const std::string& pText, const std::string& pWhat) {
    std::fprintf(stderr, "binder gave another record than was written: %s\n%s\n", pWhat.c_str(),
                 pText.c_str());
    std::abort();
}

// pObject holds exactly the fields of pRecord, every other text empty, and its titles.
void check(const TObject& pObject, const TRecord& pRecord, const std::string& pText,
           const std::string& pWhere) {
    for (const TPropertyDescription& property : pObject.ClassInfo().Properties()) {
        const auto loaded = property.Load(pObject);
        if (property.Kind() == TPropertyKind::Text) {
            std::string expected;
            for (const auto& [field, value] : pRecord.FFields) {
                if (field == &property) {
                    expected = value;
                }
            }
            if (std::get<std::string>(loaded) != expected) {
                fail(pText, pWhere + " " + property.Name() + ": \"" +
                                std::get<std::string>(loaded) + "\" instead of \"" + expected +
                                "\"");
            }
        } else if (property.Kind() == TPropertyKind::ObjectList) {
            const TObject* list = std::get<const TObject*>(loaded);
            if ((list == nullptr) != (pRecord.FTitles == TRecord::TTitles::None)) {
                fail(pText, pWhere + ": title list present or absent unlike written");
            }
            if (list == nullptr) {
                continue;
            }
            const auto& titles = dynamic_cast<const TObjectListBase&>(*list);
            if (titles.Count() != pRecord.FTitleList.size()) {
                fail(pText, pWhere + ": " + std::to_string(titles.Count()) + " titles instead of " +
                                std::to_string(pRecord.FTitleList.size()));
            }
            for (std::size_t t = 0; t < titles.Count(); ++t) {
                check(*titles.Item(t), pRecord.FTitleList[t], pText,
                      pWhere + " title " + std::to_string(t + 1));
            }
        }
    }
}

void checkList(const TOperationList& pList, const std::vector<TRecord>& pOperations,
               const std::string& pText) {
    if (pList.Count() != pOperations.size()) {
        fail(pText, std::to_string(pList.Count()) + " operations instead of " +
                        std::to_string(pOperations.size()));
    }
    for (std::size_t i = 0; i < pOperations.size(); ++i) {
        check(*pList[i], pOperations[i], pText, "operation " + std::to_string(i + 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TChoices choices(data, size);
    TWriter writer(choices);
    const std::vector<TRecord> operations = writer.Response();
    const std::string& text = writer.FText;

    try {
        checkList(*TConversorJSON::JSONToObjectList<TJSONResult>(text), operations, text);
        const auto response = TConversorJSON::LerRespostaOperacoes(text);
        checkList(*response.operations, operations, text);
    } catch (const EConversorJSON& e) {
        fail(text, std::string("refused: ") + e.what());
    }
    return 0;
}
