#pragma once

// The web-service client: login, operations query, response holder and the top-level
// JSON field lookup.
#include "service/errors.h"
#include "service/json_field.h"
#include "service/rest.h"
#include "service/service_client.h"
