/*
 * Builds the results page as one string and saves it in a single write. WriteContactSheet walks
 * the imported pictures, finds each one's outline and cut-out by the name without its extension,
 * and adds a table row of three cells. File names pass through Link where they serve as addresses
 * and through HtmlText wherever they enter the page, so that special characters in them can't
 * break the markup.
 */
#include "pipeline/contact_sheet.h"

#include <vector>

#include "platform/file_names.h"
#include "platform/file_system.h"
#include "support/work_folders.h"

namespace {

// Works in one pass over the input, so the "&" of an entity it has just added is not escaped
// again. Single quotes stay as they are, so attributes holding the result must stand in double
// quotes.
std::string HtmlText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A relative link to folder/name: every byte of the name but the unreserved
// ones percent-encoded, so that a blank, "#", "%" or "?" in a file name links
// to that file.
std::string Link(const std::string& folder, const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string link = folder + "/";
    // Read as unsigned, since a negative value from a byte above 127 would index outside kHex. The
    // two halves of the byte give the digits: a blank, 0x20, becomes "%20".
    for (unsigned char c : name) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            link += static_cast<char>(c);
        } else {
            link += '%';
            link += kHex[c >> 4];
            link += kHex[c & 15];
        }
    }
    return link;
}

// The first of the names that exists in the folder of W; empty when none does.
std::string FirstPresent(const std::string& wkDir, const char* folder,
                         const std::vector<std::string>& names) {
    // The order of the names is the order of preference: if an outline exists as both .jpg and
    // .png, the .jpg is shown.
    for (const std::string& name : names)
        if (platform::PathExists(work_folders::In(wkDir, folder, name))) return name;
    return std::string();
}

// The folder holds the import's records beside the pictures.
bool IsPicture(const std::string& name) {
    for (const char* pattern : {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tif", "*.tiff", "*.webp"})
        if (platform::NameMatches(pattern, name)) return true;
    return false;
}

// The kind becomes the image's class, which the page's style rules refer to: "cutout" puts a
// chequered ground behind transparent parts.
std::string Cell(const char* folder, const std::string& name, const char* kind) {
    if (name.empty()) return "<td class=\"none\">none</td>";
    const std::string link = HtmlText(Link(folder, name));
    return "<td><a href=\"" + link + "\"><img class=\"" + kind + "\" src=\"" + link +
           "\" loading=\"lazy\" alt=\"" + HtmlText(name) + "\"></a></td>";
}

}  // namespace

// Goes by the files present and not by what a run did, so it also gives a page after a run that
// stopped early.
int WriteContactSheet(const std::string& wkDir) {
    std::string rows;
    int photographs = 0;
    for (const platform::FoundFile& found :
         platform::FindFiles(work_folders::In(wkDir, work_folders::kImages, "*"))) {
        // The directory test is needed besides the name test, because a folder can be named like a
        // picture.
        if (found.fileName[0] == '.' || !IsPicture(found.fileName) ||
            platform::IsDirectory(found.filePath))
            continue;
        // IsPicture has passed the name, so there is a dot to find. Only the last extension is
        // cut: "a.b.jpg" gives "a.b".
        const size_t dot = found.fileName.rfind('.');
        const std::string base = found.fileName.substr(0, dot);
        const std::string outlined =
            FirstPresent(wkDir, work_folders::kRefined, {base + ".jpg", base + ".png"});
        const std::string cutout =
            FirstPresent(wkDir, work_folders::kCutouts, {base + ".png", base + ".webp"});
        rows += "<tr><th>" + HtmlText(found.fileName) + "</th>" +
                Cell(work_folders::kImages, found.fileName, "photo") +
                Cell(work_folders::kRefined, outlined, "outline") +
                Cell(work_folders::kCutouts, cutout, "cutout") + "</tr>\n";
        ++photographs;
    }
    // Returns before the write, so a page from an earlier run stays in place.
    if (photographs == 0) return 0;
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Results</title>\n"
        "<style>body{font-family:sans-serif}td,th{padding:4px;vertical-align:middle}"
        "th{text-align:left;font-weight:normal;max-width:12em;overflow-wrap:anywhere}"
        "img{max-width:220px;max-height:220px}"
        "img.cutout{background:repeating-conic-gradient(#ccc 0 25%,#fff 0 50%) 0 0/16px 16px}"
        "td.none{color:#999;text-align:center;width:220px}</style></head>\n<body>\n"
        "<table>\n<tr><th>photograph</th><th>imported</th><th>outline</th><th>cut-out</th></tr>\n" +
        rows + "</table>\n</body></html>\n";
    const bool saved =
        platform::WriteFileAtomically(work_folders::In(wkDir, kContactSheetName),
                                      std::vector<unsigned char>(page.begin(), page.end()), false);
    return saved ? photographs : -1;
}
