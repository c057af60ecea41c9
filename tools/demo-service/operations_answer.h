#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>
#include <string>

namespace ctavrin::demo {

// One assignor's portfolio as the service reports it.
struct Portfolio {
    int operations = 0; // how many operations
    int titlesPerOperation = 0;
    int firstOperationId = 0; // ids of operations and titles follow from here
    std::string taxNumber;    // the assignor's document, digits only
    // Values spread as the service's are: random uuids, amounts with cents over a wide
    // range, dates over a year, drawees, their names and bank data from small lists, as
    // varied as a real portfolio's (its answer compresses about 5 : 1 with gzip). Otherwise
    // the values follow the ids closely, and the answer compresses about 11 : 1.
    bool spread = false;
};

// What writes the answer's JSON. The service sends every value as a string (or null),
// numbers included.
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The operations' answer, {"data":[[...]]}, with the operations `writeOperations` writes.
std::string operationsAnswer(const std::function<void(JsonWriter&)>& writeOperations);
// The operations' answer for the portfolio, as the service sends it.
std::string operationsAnswer(const Portfolio& portfolio);

} // namespace ctavrin::demo
