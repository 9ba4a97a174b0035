// The compiled part of Boost.Asio's SSL support, used only by the fixture
// server (the product's TLS goes through libcurl).
#include <boost/asio/ssl/impl/src.hpp>
