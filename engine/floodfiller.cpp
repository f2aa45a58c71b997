#include "engine/floodfiller.h"
