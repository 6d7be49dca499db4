/*
 * Leaves all work to lib::run; its normal return exits with 0.
 */
#include "lib/start.hpp"

int main() { lib::run(); }
