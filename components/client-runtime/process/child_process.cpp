#include "client-runtime/process/child_process.hpp"
