#include "engine/cropper.h"
