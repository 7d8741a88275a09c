// Reading the marketplace's HTML forms back into form data, and their values' conversion to
// GBK, for the forms that the delivery posts back to the page's own address.
#pragma once

#include "basekit/String.h"
#include "service/FormEncode.h"

// Adds every input tag of the form's inner text that has both a name and a value attribute
// (either quote character, the value possibly empty) to the form, later tags replacing
// earlier ones of the same name. False when the text holds no input tag at all.
bool ReadFormInputs(const String& formInner, PostDataMap& form);

// The form with every value converted from UTF-8 to GBK; names stay as they are.
PostDataMap FormToGbk(const PostDataMap& form);
