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
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // A number from 0 to `most`.
    unsigned UpTo(unsigned most) {
        const unsigned octet = m_position < m_size ? m_data[m_position++] : 0;
        return octet % (most + 1);
    }
    bool Yes() { return UpTo(1) == 1; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// A record as written: its text fields by property, and for an operation its title list.
struct GeneratedRecord {
    std::vector<std::pair<const TPropertyDescription*, std::string>> m_fields;
    enum class TitlesForm { None, Null, List } m_titles = TitlesForm::None;
    std::vector<GeneratedRecord> m_titleList;
};

class RecordWriter {
public:
    explicit RecordWriter(Choices& choices) : m_choices(choices) {}

    std::string m_text;

    void Blank() {
        static constexpr std::string_view kBlanks[] = {"", "", "", " ", "\r\n  ", "\n\t", "  "};
        m_text += kBlanks[m_choices.UpTo(6)];
    }

    void Literal(std::string_view text) {
        Blank();
        m_text += text;
        Blank();
    }

    // A JSON string; a character may be written as its escape.
    void String(std::string_view text) {
        Blank();
        m_text += '"';
        static constexpr char kHex[] = "0123456789abcdef";
        for (const char c : text) {
            const auto octet = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                m_text += '\\';
                m_text += c;
            } else if (octet < 0x20 || (octet < 0x80 && m_choices.UpTo(15) == 0)) {
                m_text += "\\u00";
                m_text += kHex[octet >> 4];
                m_text += kHex[octet & 0xF];
            } else {
                m_text += c;
            }
        }
        m_text += '"';
        Blank();
    }

    // A key: the name in any letter case.
    void Key(std::string name) {
        for (char& c : name) {
            if (c >= 'a' && c <= 'z' && m_choices.UpTo(3) == 0) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        String(name);
        m_text += ':';
    }

    // A text of a few characters, among them quotes, backslashes, controls (no U+0000, which
    // is refused), accented letters and characters beyond the basic plane.
    std::string Value() {
        static constexpr std::string_view kPieces[] = {
            "a", "7", " ", "\"", "\\",   "/",  "\x1b",     "\t",   "\xC3\xA9", "\xF0\x9F\x98\x80",
            "{", "[", ",", ":",  "data", "id", "\xC2\x9B", "1e400"};
        std::string text;
        const unsigned size = m_choices.UpTo(6);
        for (unsigned i = 0; i < size; ++i) {
            text += kPieces[m_choices.UpTo(std::size(kPieces) - 1)];
        }
        return text;
    }

    // Any value under a key that matches no property: its keys may be property names.
    void Noise(int depth) {
        static constexpr std::string_view kScalars[] = {
            "null",     "true", "false", "0",
            "-12",      "2.5",  "1e400", "123456789012345678901234567890",
            "-0.0e-999"};
        switch (depth > 3 ? 0 : m_choices.UpTo(4)) {
        case 0:
            Literal(kScalars[m_choices.UpTo(std::size(kScalars) - 1)]);
            break;
        case 1:
            String(Value());
            break;
        case 2:
        case 3: {
            static constexpr std::string_view kKeys[] = {
                "id", "uuid", "status", "total", "data", "operations_titles", "buyer", "x"};
            Literal("{");
            const unsigned keys = m_choices.UpTo(3);
            for (unsigned i = 0; i < keys; ++i) {
                if (i > 0) {
                    m_text += ',';
                }
                Key(std::string(kKeys[m_choices.UpTo(std::size(kKeys) - 1)]));
                Noise(depth + 1);
            }
            Literal("}");
            break;
        }
        default: {
            Literal("[");
            const unsigned elements = m_choices.UpTo(3);
            for (unsigned i = 0; i < elements; ++i) {
                if (i > 0) {
                    m_text += ',';
                }
                Noise(depth + 1);
            }
            Literal("]");
        }
        }
    }

    // A key that matches no property of either record, with any value.
    void KeyWithoutProperty() {
        static constexpr std::string_view kNames[] = {"data", "x_extra", "meta", "dados", "_id"};
        Key(std::string(kNames[m_choices.UpTo(std::size(kNames) - 1)]));
        Noise(0);
    }

    // A record of `classInfo` with an id and some of its other text fields, each once, with keys
    // of other names among them; an operation may carry a title list.
    GeneratedRecord Record(const TClassDescription& classInfo, int id, bool isOperation) {
        GeneratedRecord record;
        const TPropertyDescription* titleList = nullptr;
        std::vector<const TPropertyDescription*> texts;
        for (const TPropertyDescription& property : classInfo.Properties()) {
            if (property.Kind() == TPropertyKind::Text) {
                if (property.Name() == "id" || m_choices.UpTo(2) == 0) {
                    texts.push_back(&property);
                }
            } else if (property.Kind() == TPropertyKind::ObjectList) {
                titleList = &property;
            }
        }
        // In an order of the choices.
        for (std::size_t i = 1; i < texts.size(); ++i) {
            std::swap(texts[i], texts[m_choices.UpTo(static_cast<unsigned>(i))]);
        }
        const std::size_t titlesPlace =
            m_choices.UpTo(static_cast<unsigned>(texts.size())); // among the text fields
        Literal("{");
        bool first = true;
        auto separate = [&] {
            if (!first) {
                m_text += ',';
            }
            first = false;
        };
        for (std::size_t i = 0; i <= texts.size(); ++i) {
            if (m_choices.UpTo(3) == 0) {
                separate();
                KeyWithoutProperty();
            }
            if (isOperation && titleList != nullptr && i == titlesPlace) {
                const unsigned form = m_choices.UpTo(3);
                if (form == 1) {
                    separate();
                    Key(titleList->Name());
                    Literal("null");
                    record.m_titles = GeneratedRecord::TitlesForm::Null;
                } else if (form >= 2) {
                    separate();
                    Key(titleList->Name());
                    record.m_titles = GeneratedRecord::TitlesForm::List;
                    Literal("[");
                    const unsigned titles = m_choices.UpTo(4);
                    for (unsigned t = 0; t < titles; ++t) {
                        if (t > 0) {
                            m_text += ',';
                        }
                        if (m_choices.UpTo(7) == 0) {
                            Literal("null"); // skipped by the list
                            m_text += ',';
                        }
                        record.m_titleList.push_back(
                            Record(titleList->PropertyClass().ElementClass(),
                                   id * 100 + static_cast<int>(t) + 1, false));
                    }
                    Literal("]");
                }
            }
            if (i < texts.size()) {
                const TPropertyDescription* property = texts[i];
                std::string value = property->Name() == "id" ? std::to_string(id) : Value();
                separate();
                Key(property->Name());
                String(value);
                record.m_fields.emplace_back(property, std::move(value));
            }
        }
        Literal("}");
        return record;
    }

    // The response: top-level keys of other names around data, whose array holds the
    // operations directly, in arrays of their own, or both, with empty arrays and scalars
    // among them.
    std::vector<GeneratedRecord> Response() {
        std::vector<GeneratedRecord> operations;
        Literal("{");
        if (m_choices.Yes()) {
            Key("status");
            Literal(m_choices.Yes() ? "200" : "\"200\"");
            m_text += ',';
        }
        if (m_choices.Yes()) {
            Key("meta");
            Noise(0);
            m_text += ',';
        }
        Key("data");
        Literal("[");
        const unsigned elements = 1 + m_choices.UpTo(3);
        int id = 1;
        for (unsigned e = 0; e < elements; ++e) {
            if (e > 0) {
                m_text += ',';
            }
            switch (m_choices.UpTo(5)) {
            case 0:
                Literal(m_choices.Yes() ? "[]" : "5"); // no operation
                break;
            case 1:
            case 2:
                operations.push_back(Record(TJSONResult::ClassDescription(), id++, true));
                break;
            default: {
                Literal("[");
                const unsigned count = m_choices.UpTo(3);
                for (unsigned k = 0; k < count; ++k) {
                    if (k > 0) {
                        m_text += ',';
                    }
                    operations.push_back(Record(TJSONResult::ClassDescription(), id++, true));
                }
                Literal("]");
            }
            }
        }
        Literal("]");
        if (m_choices.Yes()) {
            m_text += ',';
            Key(m_choices.Yes() ? "message" : "x");
            Noise(0);
        }
        Literal("}");
        return operations;
    }

private:
    Choices& m_choices;
};

[[noreturn]] void fail(const std::string& text, const std::string& what) {
    std::fprintf(stderr, "binder gave another record than was written: %s\n%s\n", what.c_str(),
                 text.c_str());
    std::abort();
}

// `object` holds exactly the fields of `record`, every other text empty, and its titles.
void check(const TObject& object, const GeneratedRecord& record, const std::string& text,
           const std::string& where) {
    for (const TPropertyDescription& property : object.ClassInfo().Properties()) {
        const auto loaded = property.Load(object);
        if (property.Kind() == TPropertyKind::Text) {
            std::string expected;
            for (const auto& [field, value] : record.m_fields) {
                if (field == &property) {
                    expected = value;
                }
            }
            if (std::get<std::string>(loaded) != expected) {
                fail(text, where + " " + property.Name() + ": \"" + std::get<std::string>(loaded) +
                               "\" instead of \"" + expected + "\"");
            }
        } else if (property.Kind() == TPropertyKind::ObjectList) {
            const TObject* list = std::get<const TObject*>(loaded);
            if ((list == nullptr) != (record.m_titles == GeneratedRecord::TitlesForm::None)) {
                fail(text, where + ": title list present or absent unlike written");
            }
            if (list == nullptr) {
                continue;
            }
            const auto& titles = dynamic_cast<const TObjectListBase&>(*list);
            if (titles.Count() != record.m_titleList.size()) {
                fail(text, where + ": " + std::to_string(titles.Count()) + " titles instead of " +
                               std::to_string(record.m_titleList.size()));
            }
            for (std::size_t t = 0; t < titles.Count(); ++t) {
                check(*titles.Item(t), record.m_titleList[t], text,
                      where + " title " + std::to_string(t + 1));
            }
        }
    }
}

void checkList(const TOperationList& list, const std::vector<GeneratedRecord>& operations,
               const std::string& text) {
    if (list.Count() != operations.size()) {
        fail(text, std::to_string(list.Count()) + " operations instead of " +
                       std::to_string(operations.size()));
    }
    for (std::size_t i = 0; i < operations.size(); ++i) {
        check(*list[i], operations[i], text, "operation " + std::to_string(i + 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choices(data, size);
    RecordWriter writer(choices);
    const std::vector<GeneratedRecord> operations = writer.Response();
    const std::string& text = writer.m_text;

    try {
        checkList(*TConversorJSON::JSONToObjectList<TJSONResult>(text), operations, text);
        const auto response = TConversorJSON::LerRespostaOperacoes(text);
        checkList(*response.operations, operations, text);
    } catch (const EConversorJSON& e) {
        fail(text, std::string("refused: ") + e.what());
    }
    return 0;
}
