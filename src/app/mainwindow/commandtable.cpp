#include "app/mainwindow/commandtable.h"

#include <map>
#include <set>
#include <sstream>

#include "app/mainwindow/effects.h"

namespace {

// name | parent | kind (M submenu, I item, S separator, L label, E number edit) | shortcut |
// flags (k checkable, c checked, d disabled, h hidden, f fit group,
// l language group, t tool group, a checks itself) | caption | hint | runs |
// icon (the file data/icons/NAME.png of a toolbar or status-bar button)
const char* const kTable = R"(Batch|mtoolbar|I|||Batch mode|Batch mode|TBXItem7|batch
Open|mtoolbar|I|||Open|Open|TBXItem8|open
Convert|mtoolbar|I|||Convert|Convert|TBXItem9|convert
Options|mtoolbar|I|||Options|Options|TBXItem14|options
mtoolbar-1|mtoolbar|S|||||
Copy3|mtoolbar|I||d|Copy|Copy|Copy1|copy
Cut|mtoolbar|I||d|Cut|Cut|Cut1|cut
Paste|mtoolbar|I||d|Paste|Paste|Paste1|paste
mtoolbar-2|mtoolbar|S|||||
Prev|mtoolbar|I||d|Previous|Previous image|Previous1|previous
Next|mtoolbar|I||d|Next|Next image|Next1|next
Slideshow|mtoolbar|I||dk|Slideshow|Stop/Resume Slideshow||slideshow
PrevPage|mtoolbar|I||h|Previous Page|Previous  Page|pPrev|previous-page
NextPage|mtoolbar|I||h|Next Page|Next Page|pNext|next-page
reload|mtoolbar|I||d|Reload|Reload|reload2|reload
Describe|mtoolbar|I||d|Describe|Edit description|Describe2|describe
mtoolbar-3|mtoolbar|S|||||
TBXItem2|mtoolbar|I|||Zoom out|Zoom out|Zoomout1|zoom-out
TBXItem16|mtoolbar|I|||Actual size|Show actual size|ActualPixels1|actual-size
TBXItem3|mtoolbar|I|||Zoom in|Zoom in|Zoomin1|zoom-in
mtoolbar-4|mtoolbar|S|||||
Print|mtoolbar|I|||Print|Print|TBXItem12|print
flip2|mtoolbar|I|||Flip|Flip|Flip1|flip
mirror2|mtoolbar|I|||Mirror|Mirror|Mirror1|mirror
rotate2|mtoolbar|I|||Rotate|Rotate|TBXItem22|rotate
rotate2-menu|rotate2|M|||Rotate||
TBXItem26|rotate2-menu|I|||90||TBXItem52
TBXItem27|rotate2-menu|I|||180||TBXItem53
TBXItem28|rotate2-menu|I|||270||TBXItem24
resize2|mtoolbar|I|||Resize|Resize|TBXItem23|resize
mtoolbar-wallpaper|mtoolbar|M|||Wallpaper|||wallpaper
wc|mtoolbar-wallpaper|I|Shift+W||Centered||wc1
wt|mtoolbar-wallpaper|I|Shift+T||Tiled||wt1
ws|mtoolbar-wallpaper|I|Shift+S||Stretched||ws1
Restore|mtoolbar-wallpaper|I|Alt+W||Restore||wr
mtoolbar-5|mtoolbar|S|||||
About|mtoolbar|I|||About|About|TBXItem17|about
Help|mtoolbar|I|||Help|Help|TBXItem15|help
ExitApp|mtoolbar|I|||Exit|Exit|TBXItem13|exit
select|btoolbar|I||kct|Rectangular Marquee|Rectangular Marquee tool|Rectangle1|select-rectangle
circle|btoolbar|I||kt|Elliptical Marquee|Elliptical Marquee tool|Circle1|select-ellipse
polygon|btoolbar|I||kt|Polygonal Lasso|Polygonal Lasso tool|Polygon1|select-polygon
lasso|btoolbar|I||kt|Lasso|Lasso tool|Lasso1|lasso
magicwand|btoolbar|I||kt|Magic Wand|Magic Wand tool|Magicwand1|magic-wand
picker|btoolbar|I||kt|Eye Dropper|Eye Dropper tool|picker1|eye-dropper
Fill|btoolbar|I||kt|Fill|Fill tool|Fill1|fill
scroll|btoolbar|I||kt|Scroll|Scroll tool|scroll1|scroll
Pen|btoolbar|I||kt|Pencil|Pencil tool|pen1|pencil
TBXLabelItem5|btoolbar|L||| Color: |||
o1|RzStatusBar1|I||d|Open|Open image (shell)|sopen|open-shell
o2|RzStatusBar1|I||d|Open folder|Open folder (shell)||open-folder
TBXSubmenuItem1|mmenu|M|||&File||
TBXItem8|TBXSubmenuItem1|I|Ins||Open...||
OpenMRU|TBXSubmenuItem1|M|||Recent files||
TBXItem9|TBXSubmenuItem1|I|Ctrl+S||Convert...||
TBXItem7|TBXSubmenuItem1|I|Ctrl+B||Batch mode..||
TBXSubmenuItem15|TBXSubmenuItem1|M|||Save for web||
swGIF|TBXSubmenuItem15|I|||GIF...||
swJPEG|TBXSubmenuItem15|I|||JPEG...||
swPNG|TBXSubmenuItem15|I|||PNG...||
swTIFF|TBXSubmenuItem15|I|||TIFF...||
swJPEG2000|TBXSubmenuItem15|I|||JPEG 2000...||
swTGA|TBXSubmenuItem15|I|||TGA...||
swBMP|TBXSubmenuItem15|I|||BMP...||
swPCX|TBXSubmenuItem15|I|||PCX...||
Download|TBXSubmenuItem1|I|||Load from URL...||
TBXSubmenuItem30|TBXSubmenuItem1|M|||Save to text||
sw1|TBXSubmenuItem30|I|||Pascal||
sw2|TBXSubmenuItem30|I|||HEX||
sw3|TBXSubmenuItem30|I|||Base64||
sw4|TBXSubmenuItem30|I|||ASCIIArt||
TBXSubmenuItem1-1|TBXSubmenuItem1|S|||||
TBXItem50|TBXSubmenuItem1|I|Ctrl+A||Acquire...||
TBXItem51|TBXSubmenuItem1|I|||Select scanner...||
TBXItem12|TBXSubmenuItem1|I|Ctrl+P||Print...||
TBXItem11|TBXSubmenuItem1|I|||Print setup...||
TBXSubmenuItem1-2|TBXSubmenuItem1|S|||||
TBXItem10|TBXSubmenuItem1|I|Ctrl+Q||Close||
delete2|TBXSubmenuItem1|I|Ctrl+Del||Delete||
Rename2|TBXSubmenuItem1|I|F2||Rename...||
TBXSubmenuItem1-3|TBXSubmenuItem1|S|||||
TBXItem13|TBXSubmenuItem1|I|Alt+F4||Exit||
TBXSubmenuItem2|mmenu|M|||&Edit||
Undo1|TBXSubmenuItem2|I|Ctrl+Z||Undo||
TBXSubmenuItem2-1|TBXSubmenuItem2|S|||||
addtext|TBXSubmenuItem2|I|||Add text...||
addimage|TBXSubmenuItem2|I|||Add image...||
Crop1|TBXSubmenuItem2|I|Ctrl+Y||Crop||
Autocrop|TBXSubmenuItem2|I|||Autocrop||
Cut1|TBXSubmenuItem2|I|Ctrl+X||Cut||
Copy1|TBXSubmenuItem2|I|Ctrl+C||Copy||
Paste1|TBXSubmenuItem2|I|Ctrl+V||Paste||
SelectAll|TBXSubmenuItem2|I|S||Select all||
TBXItem20|TBXSubmenuItem2|I|||Select none||
CustomSelect|TBXSubmenuItem2|I|||Custom selection...||
TBXItem21|TBXSubmenuItem2|I|||Clear clipboard||
Describe2|TBXSubmenuItem2|I|Ctrl+D||Describe...||
TBXSubmenuItem16|mmenu|M|||I&mage||
TBXItem18|TBXSubmenuItem16|I|||New image...||
TBXItem38|TBXSubmenuItem16|I|||New panorama image...||
maketile|TBXSubmenuItem16|I|||Make tile...||
TBXSubmenuItem16-1|TBXSubmenuItem16|S|||||
Flip1|TBXSubmenuItem16|I|Ctrl+F||Flip||
Mirror1|TBXSubmenuItem16|I|Ctrl+M||Mirror||
TBXSubmenuItem17|TBXSubmenuItem16|M|||Rotate||
TBXItem52|TBXSubmenuItem17|I|Ctrl+6||90||
TBXItem53|TBXSubmenuItem17|I|Ctrl+7||180||
TBXItem24|TBXSubmenuItem17|I|Ctrl+8||270||
TBXItem22|TBXSubmenuItem17|I|Ctrl+R||Rotate...||
TBXItem23|TBXSubmenuItem16|I|Shift+R||Resize...||
TBXItem49|TBXSubmenuItem16|I|Alt+C||Canvas size...||
removered|TBXSubmenuItem16|I|||Remove Red Eyes||
TBXSubmenuItem18|TBXSubmenuItem16|M|||Capture||
TBXItem55|TBXSubmenuItem18|I|||Desktop||
TBXItem56|TBXSubmenuItem18|I|||Area||
TBXItem57|TBXSubmenuItem18|I|||Window||
TBXItem58|TBXSubmenuItem18|I|||Object||
exifdata1|TBXSubmenuItem16|I|Alt+X||EXIF/IPTC data...||
Resolution|TBXSubmenuItem16|I|Shift+Q||Resolution...||
TBXItem54|TBXSubmenuItem16|I|Shift+C||Count colors used...||
TBXSubmenuItem8|mmenu|M|||Effect&s||
TBXSubmenuItem19|TBXSubmenuItem8|M|||&Colors||
TBXSubmenuItem23|TBXSubmenuItem19|M|||Adjust||
TBXItem61|TBXSubmenuItem23|I|||Brightness/Contrast...||
TBXItem62|TBXSubmenuItem23|I|||Hue/Saturation/Value...||
TBXItem63|TBXSubmenuItem23|I|||Hue/Saturation/Luminosity...||
TBXItem64|TBXSubmenuItem23|I|||Red/Green/Blue...||
gamma|TBXSubmenuItem23|I|||Gamma Correction...||
TBXItem44|TBXSubmenuItem23|I|||Gain Offset||
Negative1|TBXSubmenuItem19|I|Ctrl+N||Negative||
Grayscale1|TBXSubmenuItem19|I|Ctrl+G||Grayscale||
TBXItem59|TBXSubmenuItem19|I|||Tint to color||
TBXItem60|TBXSubmenuItem19|I|||Equalize...||
TBXItem43|TBXSubmenuItem19|I|||Auto equalize||
TBXItem45|TBXSubmenuItem19|I|||Auto sharp||
fft|TBXSubmenuItem19|I|||Fast Fourier Transformation...||
TBXSubmenuItem24|TBXSubmenuItem19|M|||Change color depth||
TBXItem65|TBXSubmenuItem24|I|||16,7 million colors (24 bit)||
TBXItem66|TBXSubmenuItem24|I|||256 colors (8 bit)||
TBXItem67|TBXSubmenuItem24|I|||16 colors (4 bit)||
TBXItem68|TBXSubmenuItem24|I|||2 colors (1 bit) - Ordered||
TBXItem69|TBXSubmenuItem24|I|||2 colors (1 bit) - Threshold||
TBXItem70|TBXSubmenuItem24|I|||Custom (2..256) colors...||
TBXSubmenuItem25|TBXSubmenuItem19|M|||Swap colors||
TBXItem71|TBXSubmenuItem25|I|||RGB to RBG||
TBXItem72|TBXSubmenuItem25|I|||RGB to BGR||
TBXItem73|TBXSubmenuItem25|I|||RGB to BRG||
TBXItem74|TBXSubmenuItem25|I|||RGB to GRB||
TBXItem75|TBXSubmenuItem25|I|||RGB to GBR||
TBXSubmenuItem20|TBXSubmenuItem8|M|||&Filters||
TBXItem76|TBXSubmenuItem20|I|||Filter browser...||
TBXItem86|TBXSubmenuItem20|I|||Sharpen...||
TBXItem77|TBXSubmenuItem20|I|||Blur||
TBXItem78|TBXSubmenuItem20|I|||Emboss||
TBXItem79|TBXSubmenuItem20|I|||Emboss more||
TBXItem80|TBXSubmenuItem20|I|||Enhance||
TBXItem81|TBXSubmenuItem20|I|||Find all||
TBXItem82|TBXSubmenuItem20|I|||Find vertically||
TBXItem83|TBXSubmenuItem20|I|||Focus||
TBXItem84|TBXSubmenuItem20|I|||Gaussian soft||
TBXItem85|TBXSubmenuItem20|I|||Hi pass||
TBXItem87|TBXSubmenuItem20|I|||Soften||
TBXItem89|TBXSubmenuItem20|I|||Soften more||
TBXItem88|TBXSubmenuItem20|I|||Sun||
TBXSubmenuItem21|TBXSubmenuItem8|M|||&Morphing||
TBXItem90|TBXSubmenuItem21|I|||Maximum||
TBXItem91|TBXSubmenuItem21|I|||Minimum||
TBXItem92|TBXSubmenuItem21|I|||Opening||
TBXItem93|TBXSubmenuItem21|I|||Closing||
morph|TBXSubmenuItem21|I|||Morph filters...||
TBXSubmenuItem22|TBXSubmenuItem8|M|||&Distort||
TBXItem94|TBXSubmenuItem22|I|||Bump map...||
TBXItem95|TBXSubmenuItem22|I|||Lens...||
TBXItem39|TBXSubmenuItem22|I|||Paint mark...||
TBXItem96|TBXSubmenuItem22|I|||Wave...||
TBXItem34|TBXSubmenuItem22|I|||Drawgames||
inner_shadow|TBXSubmenuItem22|I|||Inner shadow...||
soft_shadow|TBXSubmenuItem22|I|||Soft shadow...||
TBXSubmenuItem28|TBXSubmenuItem8|M|||&Black/White||
TBXItem97|TBXSubmenuItem28|I|||Edge detection||
TBXItem40|TBXSubmenuItem28|I|||Remove noise||
TBXItem41|TBXSubmenuItem28|I|||Remove isolated pixels||
enh|TBXSubmenuItem8|M|||A&utomatic||
enh1|enh|I|||Enhancement 1||
enh2|enh|I|||Enhancement 2||
enh3|enh|I|||Enhancement 3||
enh4|enh|I|||Enhancement 4||
enh5|enh|I|||Enhancement 5||
enh6|enh|I|||Enhancement 6||
TBXSubmenuItem29|TBXSubmenuItem8|M|||White balance||
TBXItem37|TBXSubmenuItem29|I|||&Auto white||
TBXItem42|TBXSubmenuItem29|I|||&Gray world||
SpTBXItem7|TBXSubmenuItem29|I|||Gain offset||
SpTBXSubmenuItem3|TBXSubmenuItem8|M|||&Add mask||
maskfile|SpTBXSubmenuItem3|I|||Add from file...||
mask1|SpTBXSubmenuItem3|I|||Retro||
mask2|SpTBXSubmenuItem3|I|||Nostalgy||
mask3|SpTBXSubmenuItem3|I|||Blizzard||
mask4|SpTBXSubmenuItem3|I|||Draft||
mask5|SpTBXSubmenuItem3|I|||Manuscript||
mask6|SpTBXSubmenuItem3|I|||Chronical||
mask7|SpTBXSubmenuItem3|I|||Siberia||
mask8|SpTBXSubmenuItem3|I|||Elegy||
mask9|SpTBXSubmenuItem3|I|||Clouds||
mask10|SpTBXSubmenuItem3|I|||Treasure||
mask11|SpTBXSubmenuItem3|I|||Sketch||
mask12|SpTBXSubmenuItem3|I|||Heart||
mask13|SpTBXSubmenuItem3|I|||Folklore||
mask14|SpTBXSubmenuItem3|I|||Wadding||
mask15|SpTBXSubmenuItem3|I|||Kaleidoscope||
mask16|SpTBXSubmenuItem3|I|||Cigarette Case||
mask17|SpTBXSubmenuItem3|I|||Flying||
mask18|SpTBXSubmenuItem3|I|||Submarine||
mask19|SpTBXSubmenuItem3|I|||Classic||
mask20|SpTBXSubmenuItem3|I|||Spring||
mask21|SpTBXSubmenuItem3|I|||Album||
mask22|SpTBXSubmenuItem3|I|||Casket||
mask23|SpTBXSubmenuItem3|I|||Eve||
mask24|SpTBXSubmenuItem3|I|||Locket||
mask25|SpTBXSubmenuItem3|I|||Pulse||
mask26|SpTBXSubmenuItem3|I|||Faberge||
RotateMask|SpTBXSubmenuItem3|I||ka|Rotate mask||
TBXSubmenuItem3|mmenu|M|||&View||
Toolbar1|TBXSubmenuItem3|I||kc|Toolbar||
t2|TBXSubmenuItem3|I||kc|Edit bar||
Statusbar1|TBXSubmenuItem3|I||kc|Status bar||
TBXSubmenuItem3-1|TBXSubmenuItem3|S|||||
TBXSubmenuItem10|TBXSubmenuItem3|M|||Page||
pPrev|TBXSubmenuItem10|I|Shift+PgUp|d|Previous||
pNext|TBXSubmenuItem10|I|Shift+PgDown|d|Next||
pFirst|TBXSubmenuItem10|I|Shift+Home|d|First||
pLast|TBXSubmenuItem10|I|Shift+End|d|Last||
SpTBXSpinEditItem1|TBXSubmenuItem10|E||d|Jump to: ||
TBXSubmenuItem6|TBXSubmenuItem3|M|||Image||
Previous1|TBXSubmenuItem6|I|PgUp||Previous||
Next1|TBXSubmenuItem6|I|PgDown||Next||
First1|TBXSubmenuItem6|I|Home||First||
Last1|TBXSubmenuItem6|I|End||Last||
fullscreen|TBXSubmenuItem3|I|Esc|k|Fullscreen||
slideshow2|TBXSubmenuItem3|I|F9|dk|Slideshow||
Histogram|TBXSubmenuItem3|I|Shift+H||Histogram||
ShowRulers|TBXSubmenuItem3|I||ka|Show rulers||
coords|TBXSubmenuItem3|I||ka|Show image coordinates||
reload2|TBXSubmenuItem3|I|F5||Reload||
TBXSubmenuItem4|mmenu|M|||&Zoom||
Zoomin1|TBXSubmenuItem4|I|+||Zoom in||
Zoomout1|TBXSubmenuItem4|I|-||Zoom out||
ActualPixels1|TBXSubmenuItem4|I|Alt+A||Actual size||
TBXSubmenuItem4-1|TBXSubmenuItem4|S|||||
fit1|TBXSubmenuItem4|I|Shift+7|kcf|Auto-shrink to fit||
fit2|TBXSubmenuItem4|I|Shift+8|kf|Auto-enlarge to fit||
fit3|TBXSubmenuItem4|I|Shift+9|kf|Do not fit||
lockzoom|TBXSubmenuItem4|I|Ctrl+Alt+L|kda|Lock zoom||
TBXSubmenuItem5|mmenu|M|||&Tools||
TBXSubmenuItem11|TBXSubmenuItem5|M|||Wallpaper||
wc1|TBXSubmenuItem11|I|Shift+Z||Centered||
ws1|TBXSubmenuItem11|I|Shift+S||Stretched||
wt1|TBXSubmenuItem11|I|Shift+X||Tiled||
wr|TBXSubmenuItem11|I|Alt+W||Restore||
TBXSubmenuItem12|TBXSubmenuItem5|M|||Shell||
sopen|TBXSubmenuItem12|I|Ctrl+L||Open (shell)||
swopen|TBXSubmenuItem12|I|Shift+Ctrl+L||Open with...||
TBXItem5|TBXSubmenuItem12|I|Ctrl+9||Set file associations...||
TBXSubmenuItem27|TBXSubmenuItem5|M|||Utilities||
SpTBXItem8|TBXSubmenuItem27|I|||Lossless cut...||
SpTBXItem18|TBXSubmenuItem27|I|||Resource loader...||
webcolor|TBXSubmenuItem5|I|||Web colors...||
Language|TBXSubmenuItem5|M|||Language||
mEnglish|Language|I||kcl|English||
mDeutsch|Language|I||kl|German||
mRussian|Language|I||kl|Russian||
TBXSubmenuItem13|TBXSubmenuItem5|M|||Tool||
Rectangle1|TBXSubmenuItem13|I||kct|Rectangual Marque||
Circle1|TBXSubmenuItem13|I||kt|Elliptical Marque||
Polygon1|TBXSubmenuItem13|I||kt|Polygonal Lasso||
Lasso1|TBXSubmenuItem13|I||kt|Lasso||
Magicwand1|TBXSubmenuItem13|I||kt|Magic Wand||
picker1|TBXSubmenuItem13|I||kt|Eye Dropper||
Fill1|TBXSubmenuItem13|I||kt|Fill||
scroll1|TBXSubmenuItem13|I||kt|Scroll||
pen1|TBXSubmenuItem13|I||kt|Pencil ||
TBXSubmenuItem5-1|TBXSubmenuItem5|S|||||
TBXItem14|TBXSubmenuItem5|I|Ctrl+0||Options...||
Favorites|mmenu|M|||&Favorites||
Addtofavorites1|Favorites|I|Ctrl+F2||Add to Favorites||
TBXItem25|Favorites|I|Ctrl+F3||Organize Favorites...||
Favorites-1|Favorites|S|||||
FavoritesMRU|Favorites|M|||Favorite files||
TBXSubmenuItem7|mmenu|M|||&Help||
TBXItem15|TBXSubmenuItem7|I|F1||Contents...||
How2Convert|TBXSubmenuItem7|I|||How to convert PostScript (PDF, PS, EPS, EPI and AI) files?||
TBXItem1|TBXSubmenuItem7|I||h|Show tips...||
TBXSubmenuItem14|TBXSubmenuItem7|M|||Contact us||
TBXItem6|TBXSubmenuItem14|I|||Bug report||
TBXItem19|TBXSubmenuItem14|I|||Information request||
TBXItem29|TBXSubmenuItem14|I|||Suggestions||
TBXItem30|TBXSubmenuItem14|I|||Other||
TBXSubmenuItem7-web|TBXSubmenuItem7|M|||Web||
TBXItem31|TBXSubmenuItem7-web|I|||Morvane||
TBXItem32|TBXSubmenuItem7-web|I||h|Kestrin Software||
TBXItem33|TBXSubmenuItem7-web|I|||Software portal||
TBXItem17|TBXSubmenuItem7|I|Alt+F1||About...||
Open2|PopupMenu2|I|Ins||Open...||TBXItem8
Convert2|PopupMenu2|I|Ctrl+S|d|Convert...||TBXItem9
Undo2|PopupMenu2|I|Ctrl+Z|d|Undo||Undo1
Crop2|PopupMenu2|I|Ctrl+Y|h|Crop||Crop1
N25|PopupMenu2|S||h|||
Zoom1|PopupMenu2|M|||Zoom||
Zoomin2|Zoom1|I|Alt+I||Zoom in||Zoomin1
Zoomout2|Zoom1|I|Alt+O||Zoom out||Zoomout1
Actualpixels2|Zoom1|I|Alt+A||Actual pixels||ActualPixels1
fullscreen2|PopupMenu2|I|Esc|k|Fullscreen||fullscreen
Previousimage1|PopupMenu2|I|PgUp|d|Previous image||Previous1
Nextimage1|PopupMenu2|I|PgDown|d|Next image||Next1
PopupMenu2-1|PopupMenu2|S|||||
Cut2|PopupMenu2|I|Ctrl+X|d|Cut||Cut1
Copy2|PopupMenu2|I|Ctrl+C|d|Copy||Copy1
Paste2|PopupMenu2|I|Ctrl+V|d|Paste||Paste1
PopupMenu2-2|PopupMenu2|S|||||
BatchMode2|PopupMenu2|I|Ctrl+B||Batch mode...||TBXItem7
Options2|PopupMenu2|I|Ctrl+O||Options...||TBXItem14
Exit2|PopupMenu2|I|Alt+F4||Exit||TBXItem13
)";

// The handlers of this program (by the name of the item they belong to).
const std::set<std::string> kBuilt = {
    "TBXItem8", "TBXItem9", "TBXItem10", "TBXItem13", "Next1", "Previous1", "First1", "Last1", "pNext", "pPrev",
    "pFirst", "pLast", "reload2", "Zoomin1", "Zoomout1", "ActualPixels1", "fit1", "fit2", "fit3", "lockzoom",
    "ShowRulers", "Toolbar1", "t2", "Statusbar1", "fullscreen", "mEnglish", "mDeutsch", "mRussian",
    "Addtofavorites1", "TBXItem25", "TBXItem15", "How2Convert", "coords", "SpTBXSpinEditItem1", "TBXItem7", "TBXItem14",
    // editing
    "Undo1", "Copy1", "Cut1", "Paste1", "TBXItem21", "Crop1", "SelectAll", "TBXItem20", "CustomSelect", "Flip1",
    "Mirror1", "TBXItem52", "TBXItem53", "TBXItem24", "TBXItem22", "TBXItem23", "TBXItem49", "Resolution",
    "TBXItem54", "Histogram", "Negative1", "Grayscale1", "TBXItem59", "TBXItem71", "TBXItem72", "TBXItem73",
    "TBXItem74", "TBXItem75", "TBXItem34", "webcolor", "Rectangle1", "Circle1", "Polygon1", "Lasso1",
    "Magicwand1", "picker1", "Fill1", "scroll1", "pen1",
    // composing
    "maskfile", "mask1", "mask2", "mask3", "mask4", "mask5", "mask6", "mask7", "mask8", "mask9", "mask10", "mask11",
    "mask12", "mask13", "mask14", "mask15", "mask16", "mask17", "mask18", "mask19", "mask20", "mask21", "mask22",
    "mask23", "mask24", "mask25", "mask26", "RotateMask", "addimage", "addtext", "TBXItem18", "TBXItem55",
    "TBXItem56", "TBXItem57", "TBXItem58",
    // file side: metadata, web and text export, descriptions
    "exifdata1", "swGIF", "swJPEG", "swPNG", "swBMP", "swPCX", "swTGA", "swTIFF", "swJPEG2000", "sw1", "sw2", "sw3",
    "sw4", "Describe2", "SpTBXItem8", "Download", "TBXItem12", "TBXItem11", "TBXItem5", "sopen", "swopen",
    "delete2", "Rename2", "o2",
    // resources of Windows modules
    "SpTBXItem18",
    // desktop: wallpaper, scanner, about box and links
    "wc1", "wt1", "ws1", "wr", "TBXItem50", "TBXItem51", "TBXItem17", "TBXItem1", "TBXItem6", "TBXItem19",
    "TBXItem29", "TBXItem30", "TBXItem31", "TBXItem32", "TBXItem33",
    // slideshow
    "Slideshow", "slideshow2"};

uint16_t ParseFlags(const std::string& text) {
  uint16_t flags = 0;
  for (char c : text) {
    switch (c) {
      case 'k': flags |= cfCheckable; break;
      case 'c': flags |= cfChecked; break;
      case 'd': flags |= cfDisabled; break;
      case 'h': flags |= cfHidden; break;
      case 'f': flags |= cfRadioFit; break;
      case 'l': flags |= cfRadioLanguage; break;
      case 't': flags |= cfRadioTool; break;
      case 'a': flags |= cfAutoCheck; break;
      default: break;
    }
  }
  return flags;
}

std::vector<TCommand> ParseTable() {
  std::vector<TCommand> commands;
  for (const std::vector<std::string>& fields : SplitTableLines(kTable, 9)) {
    TCommand c;
    c.Name = fields[0];
    c.Parent = fields[1];
    c.Kind = fields[2] == "M"   ? TCommandKind::Submenu
             : fields[2] == "S" ? TCommandKind::Separator
             : fields[2] == "L" ? TCommandKind::Label
             : fields[2] == "E" ? TCommandKind::NumberEdit
                                : TCommandKind::Item;
    c.Shortcut = fields[3];
    c.Flags = ParseFlags(fields[4]);
    c.Caption = fields[5];
    c.Hint = fields[6];
    c.Runs = fields[7].empty() ? c.Name : fields[7];
    c.Icon = fields[8];
    commands.push_back(std::move(c));
  }
  return commands;
}

}  // namespace

const std::vector<TCommand>& MainCommands() {
  static const std::vector<TCommand> commands = ParseTable();
  return commands;
}

const TCommand* FindCommand(const std::string& name) {
  static const std::map<std::string, const TCommand*> index = [] {
    std::map<std::string, const TCommand*> map;
    for (const TCommand& c : MainCommands()) map[c.Name] = &c;
    return map;
  }();
  const auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool OwnsShortcut(const TCommand& c) {
  static const std::map<std::string, const TCommand*> owners = [] {
    std::map<std::string, const TCommand*> map;
    for (const TCommand& command : MainCommands())
      if (!command.Shortcut.empty()) map.emplace(command.Shortcut, &command);  // the first one stays
    return map;
  }();
  const auto it = owners.find(c.Shortcut);
  return it != owners.end() && it->second == &c;
}

bool IsBuiltCommand(const std::string& runs) { return kBuilt.count(runs) != 0 || FindEffectCommand(runs); }

std::vector<std::vector<std::string>> SplitTableLines(const char* table, size_t fieldCount) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(table);
  std::string line;
  while (std::getline(text, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    fields.resize(fieldCount);
    lines.push_back(std::move(fields));
  }
  return lines;
}
