// The contact sheet of a working directory: one HTML page, W\index.html, with
// a row per imported photograph showing the photograph, its outlined
// refinement and its cut-out side by side, so that a hundred results are seen
// at a glance. Links are relative to the page, so the folder can be moved or
// copied whole; the page holds no script.
#pragma once

#include <string>

// Writes wkDir\index.html (atomically) for the photographs of
// wkDir\NormorlizedImages; a result not (yet) made shows as "none". Returns
// the number of photographs on the page; 0, writing nothing, when there are
// none; -1 when the page could not be saved.
int WriteContactSheet(const std::string& wkDir);

// The page's file name in the working directory.
constexpr const char kContactSheetName[] = "index.html";
