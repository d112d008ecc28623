// The include check's negative case (scripts/check runs scripts/check-includes
// on this folder and expects it to refuse both files): platform/ stands on
// nothing of this tree, so a header of it that reaches up to stores/ breaks
// the arrows.
#pragma once

#include "platform/clock.h"
#include "stores/queue_file.h"
