/*
 * Binds the font names declared in cv_Fonts.h to the arrays and sizes of the embedded resource
 * data, with one pointer reference and one size for each face.
 */
#include "cv_Fonts.h"

#include "EmbeddedFontData.h"

namespace cv::GUI::FontBinaries
{
// The reference is bound to the embedded data's pointer itself, which is what lets code running
// during static initialisation use these names.
const char* const& resource_opensans_regular_ttf = EmbeddedFontData::OpenSansRegular_ttf;
const int resource_opensans_regular_ttf_size = EmbeddedFontData::OpenSansRegular_ttfSize;

const char* const& resource_opensans_bold_ttf = EmbeddedFontData::OpenSansBold_ttf;
const int resource_opensans_bold_ttf_size = EmbeddedFontData::OpenSansBold_ttfSize;

const char* const& resource_opensans_italic_ttf = EmbeddedFontData::OpenSansItalic_ttf;
const int resource_opensans_italic_ttf_size = EmbeddedFontData::OpenSansItalic_ttfSize;

const char* const& resource_russoone_regular_ttf = EmbeddedFontData::RussoOneRegular_ttf;
const int resource_russoone_regular_ttf_size = EmbeddedFontData::RussoOneRegular_ttfSize;
} // namespace cv::GUI::FontBinaries
