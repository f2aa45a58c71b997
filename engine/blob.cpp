#include "engine/blob.h"
