#include "circuit/Version.h"
