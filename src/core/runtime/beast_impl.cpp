// Beast is compiled once, here (separate compilation): its status texts and
// the WebSocket client use it.
#include <boost/beast/src.hpp>
