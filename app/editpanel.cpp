/*
 * Defines the panel pointer, null at start so views run without one.
 */
#include "app/editpanel.h"

EditPanel* edit_panel = nullptr;
