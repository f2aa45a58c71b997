#include "engine/blobset.h"
