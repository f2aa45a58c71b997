#include "engine/xform.h"
