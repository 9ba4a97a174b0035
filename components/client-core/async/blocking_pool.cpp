#include "client-core/async/blocking_pool.hpp"
