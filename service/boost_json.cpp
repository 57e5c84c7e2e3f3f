// Boost.JSON compiled into the program from its single-source include (no library to link).
#include <boost/json/src.hpp>
