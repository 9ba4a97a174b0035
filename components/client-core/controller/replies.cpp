#include "client-core/controller/replies.hpp"
