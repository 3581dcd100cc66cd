// The codecs of a program that reads and writes plain JPEG and PNG pictures
// itself and loads the image library only for anything else
// (platform/image_codecs.h). Linked into such a program in place of
// image_codecs_linked.cpp.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <opencv2/imgcodecs.hpp>

#include "platform/file_system.h"
#include "platform/image_codecs.h"
#include "platform/plain_image_codecs.h"

namespace platform {

namespace {

// The module, built beside the program.
constexpr const char* kModule = "libquenda_image_codecs.so";

// The module's path in the program's folder; its bare name, for the system's
// search, where the program's own path cannot be read.
std::string ModulePath() {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return kModule;
    const std::string path(program, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? kModule : path.substr(0, slash + 1) + kModule;
}

cv::Mat LoadNothing(const std::string&, int) { return cv::Mat(); }

cv::Mat DecodeNothing(const std::vector<unsigned char>&, int) { return cv::Mat(); }

bool EncodeNothing(const std::string&, const cv::Mat&, std::vector<unsigned char>*) {
    return false;
}

// The image library's codecs, loaded at the first call; where the module
// cannot be loaded, codecs that load nothing and encode nothing, so that the
// program reports the pictures it cannot read or write as it does others.
const ImageCodecs& Library() {
    static const ImageCodecs library = [] {
        void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        using Entry = const ImageCodecs* (*)();
        const auto entry = module != nullptr
                               ? reinterpret_cast<Entry>(dlsym(module, "QuendaImageCodecs"))
                               : nullptr;
        return entry != nullptr ? *entry() : ImageCodecs{LoadNothing, DecodeNothing, EncodeNothing};
    }();
    return library;
}

cv::Mat Load(const std::string& nativePath, int flags) {
    std::vector<unsigned char> bytes;
    const bool grey = flags == cv::IMREAD_GRAYSCALE;
    if ((flags == cv::IMREAD_COLOR || grey) && ReadWholeFile(nativePath, &bytes)) {
        cv::Mat picture = DecodePlainJpeg(bytes, grey ? 1 : 3);
        if (picture.empty() && grey) picture = DecodePlainGreyPng(bytes);
        if (!picture.empty()) return picture;
    }
    return Library().load(nativePath, flags);
}

cv::Mat Decode(const std::vector<unsigned char>& bytes, int flags) {
    return Library().decode(bytes, flags);
}

bool Encode(const std::string& extension, const cv::Mat& image, std::vector<unsigned char>* bytes) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((lower == ".jpg" || lower == ".jpeg") && EncodePlainJpeg(image, bytes)) return true;
    if (lower == ".png" && EncodePlainPng(image, bytes)) return true;
    return Library().encode(extension, image, bytes);
}

}  // namespace

const ImageCodecs& Codecs() {
    static const ImageCodecs codecs = {Load, Decode, Encode};
    return codecs;
}

}  // namespace platform
