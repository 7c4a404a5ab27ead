#include "converter/old_caller_entry.h"
