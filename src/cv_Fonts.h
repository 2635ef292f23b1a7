#pragma once

/** The TrueType fonts built into the program: Open Sans for all text, Russo One for the title.

    The bytes live once, in the program's embedded resource data; these names only refer to them.
    The pointers are references so that they are valid during static initialisation too.
*/
namespace cv::GUI::FontBinaries
{
extern const char* const& resource_opensans_regular_ttf;
extern const int resource_opensans_regular_ttf_size;

extern const char* const& resource_opensans_bold_ttf;
extern const int resource_opensans_bold_ttf_size;

extern const char* const& resource_opensans_italic_ttf;
extern const int resource_opensans_italic_ttf_size;

extern const char* const& resource_russoone_regular_ttf;
extern const int resource_russoone_regular_ttf_size;
} // namespace cv::GUI::FontBinaries
