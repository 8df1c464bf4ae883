/*
 * Describes the stored settings of the batch forms as tables of key, kind, default and range, and
 * builds TFormValues objects from them. The factory functions join a section name to its tables.
 * TBatchSettings restores and stores five such sets through one ini object, while the advanced
 * options can also go to a file of their own. The default and reset functions return a set to its
 * table's values but carry some choices over. Code looks values up by key text, so a key renamed
 * in a table must be renamed wherever it is read.
 */
#include "app/batch/batchsettings.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/inifile.h"
#include "platform/settings.h"

namespace {

// Short names that keep the tables readable. A default is written as text whatever its kind, so a
// number stands as "75" and a flag as "True" or "False".
constexpr TFormPropertyKind kBool = TFormPropertyKind::Bool, kInt = TFormPropertyKind::Int,
                            kText = TFormPropertyKind::Text, kLines = TFormPropertyKind::Lines;

// The output folders default to the system's temporary folder.
const std::vector<TFormProperty> kBatchBottom = {
    {"Button1_Enabled", kBool, "True"},        {"CheckBox1_Checked", kBool, "True"},
    {"CheckBox2_Checked", kBool, "True"},      {"Button2_Enabled", kBool, "True"},
    {"CheckBox3_Checked", kBool, "False"},     {"overwrite_Checked", kBool, "False"},
    {"Label3_Enabled", kBool, "False"},        {"fstructure2_Enabled", kBool, "False"},
    {"combobox2_ItemIndex", kInt, "0"},        {"DirectoryEdit1_Text", kText, "/tmp"},
    {"DirectoryEdit1_Enabled", kBool, "True"}, {"DirectoryEdit2_Enabled", kBool, "False"},
    {"DirectoryEdit2_Text", kText, "/tmp"},    {"keepdatetime_Checked", kBool, "True"},
    {"Label4_Enabled", kBool, "False"},        {"newname_Enabled", kBool, "False"},
    {"Button4_Enabled", kBool, "False"},       {"newname_Text", kText, "image#"},
    {"case1_Checked", kBool, "True"},          {"case2_Checked", kBool, "False"},
    {"case2_Enabled", kBool, "False"},         {"case1_Enabled", kBool, "False"},
    {"caseext_Checked", kBool, "False"},       {"caseext_Enabled", kBool, "False"},
    {"Rename_Checked", kBool, "False"},        {"ChangeCase_Checked", kBool, "False"},
    {"fstructure_Checked", kBool, "False"},    {"TBXItem1_Enabled", kBool, "True"},
    {"TBXItem2_Enabled", kBool, "True"},       {"TBXItem3_Enabled", kBool, "False"},
};

// The number edits are stored twice, as the edit's text and as its up-down's position. Both
// defaults of a pair must agree, and here they are all 1.
const std::vector<TFormProperty> kRename = {
    {"Edit1_Text", kText, "1"},          {"Edit2_Text", kText, "1"},          {"Edit3_Text", kText, "1"},
    {"UpDown1_Position", kInt, "1"},     {"UpDown2_Position", kInt, "1"},     {"UpDown3_Position", kInt, "1"},
    {"removefirst_Checked", kBool, "False"}, {"removelast_Checked", kBool, "False"},
    {"first_Text", kText, "1"},          {"last_Text", kText, "1"},           {"UpDown5_Position", kInt, "1"},
    {"UpDown4_Position", kInt, "1"},
};
// Joins an edit to its up-down, with the lowest and highest value. The pairs do not follow the
// numbering throughout: first_Text belongs to UpDown4 and last_Text to UpDown5. Edit3_Text is the
// one whose range starts at 1 instead of 0.
const std::vector<TUpDownTie> kRenameTies = {
    {"Edit1_Text", "UpDown1_Position", 0, 32000}, {"Edit2_Text", "UpDown2_Position", 0, 32000},
    {"Edit3_Text", "UpDown3_Position", 1, 32000}, {"first_Text", "UpDown4_Position", 0, 32000},
    {"last_Text", "UpDown5_Position", 0, 32000},
};

// The TGA compression is stored with the others (the last key), so that a
// choice lasts like every other option.
const std::vector<TFormProperty> kFormatOptions = {
    {"ColorDialog1_CustomColors", kLines, ""}, {"ColorDialog1_Color", kInt, "0"},
    {"CheckBox10_Checked", kBool, "False"},    {"CheckBox2_Checked", kBool, "False"},
    {"CheckBox3_Checked", kBool, "False"},     {"CheckBox4_Checked", kBool, "False"},
    {"CheckBox5_Checked", kBool, "False"},     {"CheckBox6_Checked", kBool, "False"},
    {"color1_SelectedColor", kInt, "16777215"}, {"color2_SelectedColor", kInt, "16777215"},
    {"Edit20_Text", kText, "1024"},            {"Edit21_Text", kText, "768"},
    {"Edit4_Text", kText, "75"},               {"Edit5_Text", kText, "0"},
    {"exif_Checked", kBool, "True"},           {"exif2_Checked", kBool, "True"},
    {"ICO_colors_ItemIndex", kInt, "1"},       {"ICO_size_ItemIndex", kInt, "1"},
    {"jp2metric_ItemIndex", kInt, "1"},        {"jp2rate_Text", kText, "90"},
    {"pdf_actsize_Checked", kBool, "False"},   {"pdf_author_Text", kText, ""},
    {"pdf_compression_ItemIndex", kInt, "3"},  {"pdf_creator_Text", kText, "Morvane"},
    {"pdf_customsize_Checked", kBool, "False"}, {"pdf_keywords_Text", kText, ""},
    {"pdf_papersize_ItemIndex", kInt, "4"},    {"pdf_producer_Text", kText, ""},
    {"pdf_subject_Text", kText, ""},           {"pdf_title_Text", kText, ""},
    {"RadioGroup10_ItemIndex", kInt, "2"},     {"RadioGroup11_ItemIndex", kInt, "5"},
    {"RadioGroup12_ItemIndex", kInt, "2"},     {"RadioGroup13_ItemIndex", kInt, "1"},
    {"RadioGroup14_ItemIndex", kInt, "3"},     {"RadioGroup15_ItemIndex", kInt, "2"},
    {"RadioGroup2_ItemIndex", kInt, "0"},      {"RadioGroup3_ItemIndex", kInt, "0"},
    {"RadioGroup4_ItemIndex", kInt, "4"},      {"RadioGroup5_ItemIndex", kInt, "0"},
    {"RadioGroup6_ItemIndex", kInt, "7"},      {"RadioGroup7_ItemIndex", kInt, "1"},
    {"TIFFCom_ItemIndex", kInt, "0"},          {"TIFFPho_ItemIndex", kInt, "2"},
    {"Label26_Enabled", kBool, "True"},        {"Label9_Enabled", kBool, "True"},
    {"Edit20_Enabled", kBool, "True"},         {"Edit21_Enabled", kBool, "True"},
    {"UpDown15_Enabled", kBool, "True"},       {"UpDown16_Enabled", kBool, "True"},
    {"pdf_papersize_Enabled", kBool, "True"},  {"TIFFCol_ItemIndex", kInt, "4"},
    // The TGA compression is kept between sessions like every other choice
    // of the form, so that a chosen RLE does not fall back to uncompressed
    // unseen the next time the program starts.
    {"RadioGroup16_ItemIndex", kInt, "0"},
};

// The rows are pulled in by the include inside the braces, so the .inc file may hold nothing but
// initializer rows and comments. The keys named in kAdvancedTies, in AdvancedOptionsResetAll and
// in the batch saver (isDPIx_Checked, UpDown47_Position) are looked up in this set, so they belong
// among those rows.
const std::vector<TFormProperty> kAdvancedOptions = {
#include "app/batch/batchsettings_advanced.inc"
};

// Edits with their up-downs. The crop's X and the autocrop tolerance take the
// ranges of what they mean: a crop may start at any column, so its X runs 0
// to 32767 like its Y (not an angle's -180 to 180), and a tolerance 0 to 100.
const std::vector<TUpDownTie> kAdvancedTies = {
    {"Edit1_Text", "UpDown1_Position", 0, 32000},       {"Edit2_Text", "UpDown2_Position", 0, 32000},
    {"Edit12_Text", "UpDown7_Position", 0, 32000},      {"Edit13_Text", "UpDown8_Position", 0, 32000},
    {"Edit14_Text", "UpDown9_Position", 0, 32000},      {"Edit15_Text", "UpDown10_Position", 0, 32000},
    {"Edit16_Text", "UpDown11_Position", 0, 32000},     {"Edit17_Text", "UpDown12_Position", 0, 32000},
    {"Edit18_Text", "UpDown13_Position", 0, 32000},     {"Edit19_Text", "UpDown14_Position", 0, 32000},
    {"Edit20_Text", "UpDown15_Position", 0, 32000},     {"Edit21_Text", "UpDown16_Position", 0, 32000},
    {"Edit22_Text", "UpDown17_Position", 0, 32000},     {"Edit23_Text", "UpDown18_Position", 0, 32000},
    {"Edit42_Text", "UpDown37_Position", 0, 32767},     {"Edit43_Text", "UpDown38_Position", 0, 32767},
    {"Edit44_Text", "UpDown39_Position", 0, 32767},     {"Edit45_Text", "UpDown40_Position", 0, 32767},
    {"Edit3_Text", "UpDown41_Position", 1, 359},        {"Edit5_Text", "UpDown5_Position", 0, 32000},
    {"Edit6_Text", "UpDown6_Position", 0, 32000},       {"Edit50_Text", "UpDown46_Position", 0, 100},
    {"Edit4_Text", "UpDown42_Position", 0, 100},        {"Edit48_Text", "UpDown45_Position", 0, 255},
    {"Edit10_Text", "UpDown43_Position", -32000, 32000}, {"Edit11_Text", "UpDown44_Position", -32000, 32000},
    {"Edit7_Text", "UpDown3_Position", -100, 100},      {"Edit8_Text", "UpDown4_Position", -100, 100},
    {"Edit35_Text", "UpDown30_Position", 2, 255},       {"Edit25_Text", "UpDown20_Position", -180, 180},
    {"Edit26_Text", "UpDown21_Position", -100, 100},    {"Edit27_Text", "UpDown22_Position", -100, 100},
    {"Edit24_Text", "UpDown19_Position", -180, 180},    {"Edit28_Text", "UpDown23_Position", -100, 100},
    {"Edit29_Text", "UpDown24_Position", -100, 100},    {"Edit30_Text", "UpDown25_Position", -255, 255},
    {"Edit31_Text", "UpDown26_Position", -255, 255},    {"Edit32_Text", "UpDown27_Position", -255, 255},
    {"Edit33_Text", "UpDown28_Position", 0, 32767},     {"Edit34_Text", "UpDown29_Position", 0, 32767},
    {"Edit36_Text", "UpDown31_Position", 0, 32767},     {"Edit37_Text", "UpDown32_Position", 0, 32767},
    {"Edit39_Text", "UpDown34_Position", 0, 32767},     {"Edit40_Text", "UpDown35_Position", 0, 32767},
    {"Edit41_Text", "UpDown36_Position", 0, 32767},     {"dpix_Text", "UpDown47_Position", 0, 32000},
    {"dpiy_Text", "UpDown48_Position", 0, 32000},
};

// The Options form's section, in the order the form stores it.
const std::vector<TFormProperty> kOptionsForm = {
    {"CheckBox1_Checked", kBool, "True"},   {"CheckBox10_Checked", kBool, "True"},
    {"CheckBox11_Checked", kBool, "True"},  {"CheckBox12_Checked", kBool, "False"},
    {"CheckBox2_Checked", kBool, "True"},   {"CheckBox3_Checked", kBool, "True"},
    {"CheckBox30_Checked", kBool, "False"}, {"CheckBox31_Checked", kBool, "True"},
    {"CheckBox4_Checked", kBool, "False"},  {"CheckBox5_Checked", kBool, "False"},
    {"CheckBox6_Checked", kBool, "False"},  {"CheckBox7_Checked", kBool, "True"},
    {"CheckBox8_Checked", kBool, "True"},   {"CheckBox9_Checked", kBool, "False"},
    {"CMS_Checked", kBool, "False"},        {"delay_Text", kText, "5000"},
    {"dpixv_Text", kText, "300"},           {"dpiyv_Text", kText, "300"},
    {"duplex_Checked", kBool, "False"},     {"duration_Text", kText, "800"},
    {"Edit1_Text", kText, "10"},            {"Edit2_Text", kText, "100"},
    {"Edit4_Text", kText, "0"},             {"Edit7_Text", kText, "100"},
    {"ElCheckBox1_Checked", kBool, "False"}, {"ElColorCombo1_SelectedColor", kInt, "11250086"},
    {"ElColorCombo2_SelectedColor", kInt, "16777215"}, {"ElColorCombo3_SelectedColor", kInt, "16777215"},
    {"ElColorCombo4_SelectedColor", kInt, "16777215"}, {"maxfilter_Checked", kBool, "False"},
    {"penmode_Text", kText, "Copy"},        {"penstyle_Text", kText, "Solid"},
    {"penwidth_Text", kText, "1"},          {"RadioButton1_Checked", kBool, "True"},
    {"RadioButton14_Checked", kBool, "False"}, {"RadioButton15_Checked", kBool, "True"},
    {"RadioButton2_Checked", kBool, "False"}, {"RadioButton3_Checked", kBool, "True"},
    {"RadioButton4_Checked", kBool, "False"}, {"RadioGroup1_ItemIndex", kInt, "0"},
    {"RadioGroup4_ItemIndex", kInt, "0"},   {"PCDGroup_ItemIndex", kInt, "4"},
    {"SaveToText_ItemIndex", kInt, "5"},    {"scrollbars_Checked", kBool, "False"},
    {"Sequence_ItemIndex", kInt, "0"},      {"toolerance_Text", kText, "15"},
    {"trans_Text", kText, "None"},          {"UpDown1_Position", kInt, "10"},
    {"UpDown10_Position", kInt, "300"},     {"UpDown11_Position", kInt, "300"},
    {"UpDown2_Position", kInt, "100"},      {"UpDown3_Position", kInt, "100"},
    {"UpDown5_Position", kInt, "800"},      {"UpDown4_Position", kInt, "5000"},
    {"UpDown7_Position", kInt, "0"},        {"UpDown8_Position", kInt, "15"},
    {"UpDown9_Position", kInt, "1"},        {"Wrap_Checked", kBool, "False"},
    {"penmode_ItemIndex", kInt, "0"},       {"penstyle_ItemIndex", kInt, "0"},
    {"Edit3_Text", kText, "90"},            {"UpDown6_Position", kInt, "90"},
    {"Edit5_Text", kText, "90"},            {"UpDown12_Position", kInt, "90"},
    {"MaskInvert_Checked", kBool, "False"}, {"MaskRotate_Checked", kBool, "False"},
    {"RzPageControl1_TabIndex", kInt, "0"}, {"RzPageControl2_TabIndex", kInt, "0"},
    {"RzPageControl3_TabIndex", kInt, "0"}, {"TIFFPreview_Checked", kBool, "True"},
    {"Splash_Checked", kBool, "True"},      {"wtop_SelectedColor", kInt, "14804712"},
    {"wbottom_SelectedColor", kInt, "10070188"},
};

// Pairs for the table above. The two halves of a pair have the same default there, such as 5000
// for delay_Text and UpDown4_Position, so a changed default has to be changed in both rows. The
// edit and up-down numbers often differ: Edit7_Text goes with UpDown3 and Edit4_Text with UpDown7.
// InputOptionsSettings takes its ties from this list too.
const std::vector<TUpDownTie> kOptionsFormTies = {
    {"Edit1_Text", "UpDown1_Position", 0, 100},       {"Edit2_Text", "UpDown2_Position", -100, 100},
    {"Edit7_Text", "UpDown3_Position", -100, 100},    {"delay_Text", "UpDown4_Position", 0, 32767},
    {"duration_Text", "UpDown5_Position", 0, 32767},  {"Edit3_Text", "UpDown6_Position", 0, 100},
    {"Edit4_Text", "UpDown7_Position", 0, 32767},     {"toolerance_Text", "UpDown8_Position", 0, 32767},
    {"penwidth_Text", "UpDown9_Position", 0, 32767},  {"dpixv_Text", "UpDown10_Position", 0, 32000},
    {"dpiyv_Text", "UpDown11_Position", 0, 32000},    {"Edit5_Text", "UpDown12_Position", 0, 360},
};

// The keys of it that the batch loader reads.
const char* const kInputOptionKeys[] = {
    "CheckBox30_Checked", "CheckBox31_Checked", "CheckBox5_Checked", "CheckBox6_Checked",
    "CheckBox9_Checked", "Edit2_Text", "Edit4_Text", "Edit7_Text", "ElCheckBox1_Checked",
    "ElColorCombo2_SelectedColor", "ElColorCombo3_SelectedColor", "ElColorCombo4_SelectedColor",
    "PCDGroup_ItemIndex", "UpDown2_Position", "UpDown3_Position", "UpDown7_Position", "TIFFPreview_Checked",
};

// True for a key the batch loader reads. The match is exact, with upper and lower case kept apart,
// so a misspelt entry in the list would silently drop its option from InputOptionsSettings.
bool IsInputOption(const char* key) {
  // strcmp compares the characters; == on two char pointers would compare addresses, and equal
  // literals need not share one.
  return std::any_of(std::begin(kInputOptionKeys), std::end(kInputOptionKeys),
                     [&](const char* k) { return std::strcmp(k, key) == 0; });
}

// The last extension with its dot, in the case it was written: "a.b.mvn" gives ".mvn". It is empty
// for "preset" and also for a name like ".preset", whose leading dot starts the name and not an
// extension. Dots in folder names do not count.
std::string Extension(const std::string& fileName) {
  return std::filesystem::path(fileName).extension().string();
}

}  // namespace

// The row number is what combobox2_ItemIndex stores, so a row inserted or moved in the middle
// changes the meaning of choices already saved; for example 4 is .jpg and 22 is .pdf. Row 0 is
// also the fallback of OutputTypeIndex. Related extensions share the number in the third field, as
// .ps, .eps and .pdf share 9, and rows with -1 there have an empty last field. Extensions are
// lower case with their dot, the form the batch saver compares against.
const TBatchOutputType BatchOutputTypes[BatchOutputTypeCount] = {
    {".bmp", "(*.bmp) Windows or OS\\2 Bitmap", 0, "BMP"},
    {".dib", "(*.dib) Windows or OS\\2 Bitmap", 0, "DIB"},
    {".rle", "(*.rle) Windows or OS\\2 Bitmap", 0, "RLE"},
    {".gif", "(*.gif) Compurseve GIF", 1, "GIF"},
    {".jpg", "(*.jpg) JPEG Image", 2, "JPG"},
    {".jpeg", "(*.jpeg) JPEG Image", 2, "JPEG"},
    {".tif", "(*.tif) Tagged Image File Format", 3, "TIF"},
    {".tiff", "(*.tiff) Tagged Image File Format", 3, "TIFF"},
    {".png", "(*.png) Portable Network Graphics", 6, "PNG"},
    {".pcx", "(*.pcx) ZSoft Paintbrush", 5, "PCX"},
    {".pcc", "(*.pcc) ZSoft Paintbrush", 5, "PCC"},
    {".dcx", "(*.dcx) Multipage ZSoft Paintbrush", -1, ""},
    {".tga", "(*.tga) TrueVision Targa", 7, "TGA"},
    {".wmf", "(*.wmf) Windows Metafile", -1, ""},
    {".emf", "(*.emf) Enhanced Metafile", -1, ""},
    {".ico", "(*.ico) Windows Icon", 4, "ICO"},
    {".pbm", "(*.pbm) Portable Bitmap", -1, ""},
    {".jng", "(*.jng) JPEG Network Graphics", -1, ""},
    {".jp2", "(*.jp2) JPEG 2000 Image", 8, "JP2"},
    {".j2k", "(*.j2k) JPEG 2000 Image", 8, "J2K"},
    {".ps", "(*.ps) PostScript", 9, "PS"},
    {".eps", "(*.eps) Encapsulated PostScript", 9, "EPS"},
    {".pdf", "(*.pdf) Portable Document Format", 9, "PDF"},
    {".wbmp", "(*.wbmp) WAP Bitmap", -1, ""},
    {".psd", "(*.psd) Adobe PhotoShop", -1, ""},
    {".wap", "(*.wap) WAP Bitmap", -1, ""},
    {".raw", "(*.raw) RAW Bitmap", -1, ""},
    {".pcd", "(*.pcd) Kodak Photo CD", -1, ""},
    {".cin", "(*.cin) Kodak Cineon", -1, ""},
    {".dot", "(*.dot) Graphviz DOT", -1, ""},
    {".dpx", "(*.dpx) SMTPE DPX", -1, ""},
    {".fits", "(*.fits) FITS", -1, ""},
    {".fpx", "(*.fpx) FlashPIX", -1, ""},
    {".hdf", "(*.hdf) HDF", -1, ""},
    {".miff", "(*.miff) MIFF", -1, ""},
    {".pict", "(*.pict) Apple PICT", -1, ""},
    {".sgi", "(*.sgi) Irix RGB", -1, ""},
    {".sun", "(*.sun) SUN Rasterfile", -1, ""},
    {".vicar", "(*.vicar) VICAR", -1, ""},
    {".viff", "(*.viff) Khoros VIFF", -1, ""},
    {".xbm", "(*.xbm) XBM", -1, ""},
    {".xpm", "(*.xpm) XPM", -1, ""},
    {".hdp", "(*.hdp) Microsoft HD Photo", -1, ""},
    {".wdp", "(*.wdp) Microsoft HD Photo", -1, ""},
};

// This and the functions below return a new object at each call, so changing one result does not
// touch another. They read tables that are built while the program starts, so a global object in
// another source file must not call them from its constructor: the tables might not exist yet.
TFormValues OutputPanelSettings() { return TFormValues("batch_bottom", kBatchBottom); }
TFormValues RenameSettings() { return TFormValues("rename", kRename, kRenameTies); }
// No ties are passed, so number texts of this set, such as Edit4_Text or jp2rate_Text, get no
// range from here. Code that reads them has to cope with text that is no number.
TFormValues FormatOptionsSettings() { return TFormValues("format_options", kFormatOptions); }
TFormValues AdvancedOptionsSettings() { return TFormValues("advanced_options", kAdvancedOptions, kAdvancedTies); }
// Builds a smaller set from the tables of the Options form by keeping the rows IsInputOption
// accepts. Filtering the same tables, instead of writing a second list of defaults, keeps kinds,
// defaults and ranges equal to the form's. A new option for the batch loader therefore needs its
// key in kInputOptionKeys as well as a row in kOptionsForm.
TFormValues InputOptionsSettings() {
  std::vector<TFormProperty> properties;
  std::vector<TUpDownTie> ties;
  // Runs over the form's table and not over the list of keys, so the rows keep the order in which
  // the form stores them.
  for (const TFormProperty& p : kOptionsForm)
    if (IsInputOption(p.Key)) properties.push_back(p);
  // A tie stays when both its halves were kept, since it would otherwise name a key this set
  // lacks. Three remain: Edit2 with UpDown2, Edit7 with UpDown3, and Edit4 with UpDown7.
  for (const TUpDownTie& t : kOptionsFormTies)
    if (IsInputOption(t.Edit) && IsInputOption(t.UpDown)) ties.push_back(t);
  return TFormValues("options", std::move(properties), std::move(ties));
}
// The whole form under the same section name as InputOptionsSettings. PCDGroup_ItemIndex, for
// instance, is thus one stored option seen by both sets, and the two functions must go on using
// the same name.
TFormValues OptionsFormSettings() { return TFormValues("options", kOptionsForm, kOptionsFormTies); }
// A set of one flag, with its table written in place. CheckBox3_Checked also occurs in other sets,
// and the section name keeps them apart.
TFormValues FileListSettings() { return TFormValues("file_list", {{"CheckBox3_Checked", kBool, "False"}}); }

// Resets the format options, except for three values: the actual-size flag of the PDF page, the
// custom colours and the colour dialog's colour. With Edit4_Text at "40", the flag on and the PDF
// compression at 5, the result is "75", the flag still on and compression 0.
void FormatOptionsDefault(TFormValues& format) {
  const bool actualSize = format.Bool("pdf_actsize_Checked");
  // Plain auto makes a copy. A reference into the set could change under SetDefaults, and the
  // reset would then write the defaults back as if they were the user's colours.
  const auto customColors = format.Lines("ColorDialog1_CustomColors");
  const int32_t dialogColor = format.Int("ColorDialog1_Color");
  format.SetDefaults();
  // Must follow SetDefaults, which brings back the table's 3. A reset therefore gives 0 here,
  // while a set that was never stored starts with 3.
  format.SetInt("pdf_compression_ItemIndex", 0);
  format.SetBool("pdf_actsize_Checked", actualSize);
  format.SetLines("ColorDialog1_CustomColors", customColors);
  format.SetInt("ColorDialog1_Color", dialogColor);
}

// Puts the advanced options back to their table defaults while keeping what belongs to the
// dialog's use: the custom colours, the dialog colour, the picture's file name, the open tab and
// the TBXItem3 flag. The values are read before SetDefaults and written after it, so a further
// value to keep needs a line on both sides.
void AdvancedOptionsResetAll(TFormValues& advanced) {
  const auto customColors = advanced.Lines("ColorDialog1_CustomColors");
  const int32_t dialogColor = advanced.Int("ColorDialog1_Color");
  const std::string picture = advanced.Text("OpenPictureDialog1_FileName");
  const int32_t page = advanced.Int("RzPageControl1_TabIndex");
  const bool browse = advanced.Bool("TBXItem3_Checked");
  advanced.SetDefaults();
  advanced.SetLines("ColorDialog1_CustomColors", customColors);
  advanced.SetInt("ColorDialog1_Color", dialogColor);
  advanced.SetText("OpenPictureDialog1_FileName", picture);
  advanced.SetInt("RzPageControl1_TabIndex", page);
  advanced.SetBool("TBXItem3_Checked", browse);
}

// Differs from the table in one value: PCDGroup_ItemIndex becomes 3, where a set fresh from
// InputOptionsSettings has 4. The set may be the small one or the whole form, as both contain that
// key.
void InputOptionsDefault(TFormValues& options) {
  options.SetDefaults();
  options.SetInt("PCDGroup_ItemIndex", 3);
}

// Writes the advanced options to a file of their own and returns the name really used, or "" when
// the file could not be written. The caller needs that name, because it can differ from the one
// passed in.
std::string SaveAdvancedOptionsFile(const TFormValues& advanced, const std::string& fileName) {
  // "preset" becomes "preset.mvn", while "preset.ini" stays as it is: an extension the user typed
  // is respected, whatever it is.
  const std::string name = Extension(fileName).empty() ? fileName + ".mvn" : fileName;
  TIniFile ini(name);
  advanced.Store(ini);
  return ini.UpdateFile() ? name : std::string();
}

// Reads a file written by SaveAdvancedOptionsFile. No extension is added here, so options saved as
// "preset" must be loaded as "preset.mvn", the name the save returned.
bool LoadAdvancedOptionsFile(TFormValues& advanced, const std::string& fileName) {
  TIniFile ini;
  // Leaves before Restore, so a file that cannot be read keeps the current options as they were.
  if (!ini.LoadFromFile(fileName)) return false;
  advanced.Restore(ini);
  return true;
}

// Passes one ini to the five sets in turn. The list must match the one in Store: a set missing
// here would be written but not read back, and one missing there would be read but not saved. The
// list holds pointers because an initializer list of the objects would hold copies, and the
// restored values would be lost with them.
void TBatchSettings::Restore(const TIniFile& ini) {
  for (TFormValues* v : {&Panel, &Rename, &Format, &Advanced, &Options}) v->Restore(ini);
}

// Fills the ini object in memory; writing it to disk is left to the caller, as StoreToSettings
// leaves it to UpdateSettings.
void TBatchSettings::Store(TIniFile& ini) const {
  for (const TFormValues* v : {&Panel, &Rename, &Format, &Advanced, &Options}) v->Store(ini);
}

// Replaces the values held in memory with those of the program's settings, so changes that should
// last have to go through StoreToSettings first.
void TBatchSettings::RestoreFromSettings() { Restore(ReadSettings()); }

// Gives UpdateSettings a callback that puts the five sets into its ini, and returns its result,
// which the caller should check to learn whether the choices were kept. The callback reads this
// object directly, so no other thread may change it during the call.
bool TBatchSettings::StoreToSettings() const {
  return UpdateSettings([&](TIniFile& ini) { Store(ini); });
}

// The chosen row of BatchOutputTypes, always usable as an index into it.
int TBatchSettings::OutputTypeIndex() const {
  const int32_t index = Panel.Int("combobox2_ItemIndex");
  // The stored number can come from an edited or foreign settings file, so it is checked against
  // both ends of the table. With -1, or with BatchOutputTypeCount itself, the result is 0 and the
  // output is .bmp.
  return index >= 0 && index < BatchOutputTypeCount ? index : 0;
}

// Goes through OutputTypeIndex instead of reading the stored number, so a bad number gives ".bmp"
// and not a read outside the table. The result includes the dot and can be put straight after a
// base name.
std::string TBatchSettings::OutputExtension() const { return BatchOutputTypes[OutputTypeIndex()].Extension; }
