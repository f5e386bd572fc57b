// property_text.h - a property's value as text, the form TEE_GetPropertyAsString
// returns and `<uuid>.ta --properties` prints.
#ifndef TEESIM_PROPERTY_TEXT_H
#define TEESIM_PROPERTY_TEXT_H

#include <stddef.h>

#include "tee_ta_api.h"

// Writes the value of prop as text into buf (NUL-terminated, cut to len) and
// returns the length of the whole text without its NUL, or -1 for a type
// with no text form (identity, binary block). Booleans are "true"/"false",
// integers decimal, UUIDs in canonical lower-case form.
int teesim_property_text(const struct user_ta_property *prop, char *buf, size_t len);

#endif
