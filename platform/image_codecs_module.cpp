// The image library's codecs as a module that a program loads when it needs
// them (platform/image_codecs.h).
#include "platform/image_codecs.h"

extern "C" const platform::ImageCodecs* QuendaImageCodecs() { return &platform::Codecs(); }
