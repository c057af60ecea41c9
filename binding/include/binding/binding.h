#pragma once
// The JSON object binding library: records, class descriptions and the binder.

#include "binding/class_description.h"
#include "binding/conversor.h"
#include "binding/records.h"
