// FreeType and fontconfig, loaded the first time a font is matched, measured
// or drawn: no program links them, so a console program, or a run that draws
// no text in a TrueType font, loads neither them nor the libraries they bring
// (compression, XML), nor reads fontconfig's configuration.
//
// The functions font.cpp and uitext.cpp call are defined here under the
// libraries' own names and forward to them, as in zipload.cpp; they are
// hidden, so a program that exports its symbols for the window module still
// lets fontconfig reach the real FreeType. Both libraries are opened (and
// each function looked up) on the first call of any of them. When they
// cannot be loaded, no font opens: FT_Init_FreeType fails and fontconfig
// matches nothing, which the font code takes as a system without fonts; the
// reason goes to standard error once.
//
// A function the font code starts to call is added to the list below and
// given a forwarder.
#include <ft2build.h>
// The public declarations carry default visibility; the forwarders are
// hidden, so the declarations are made without it.
#include <freetype/config/public-macros.h>
#undef FT_PUBLIC_FUNCTION_ATTRIBUTE
#define FT_PUBLIC_FUNCTION_ATTRIBUTE
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <type_traits>

namespace {

constexpr const char* kFreeTypeLibrary = "libfreetype.so.6";
constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";

#define TORVANE_FREETYPE_FUNCTIONS(X)                                                      \
    X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Done_Face)                  \
    X(FT_Set_Pixel_Sizes) X(FT_New_Size) X(FT_Done_Size) X(FT_Activate_Size)                \
    X(FT_Select_Charmap) X(FT_Render_Glyph) X(FT_Load_Glyph) X(FT_Load_Char)                \
    X(FT_Get_Char_Index) X(FT_Get_Sfnt_Table) X(FT_GlyphSlot_Oblique)                       \
    X(FT_GlyphSlot_Embolden)

#define TORVANE_FONTCONFIG_FUNCTIONS(X)                                                    \
    X(FcInitLoadConfigAndFonts) X(FcConfigDestroy) X(FcFini) X(FcNameParse)                 \
    X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch) X(FcPatternCreate)          \
    X(FcPatternDestroy) X(FcPatternGetString) X(FcPatternGetInteger) X(FcPatternAddString)  \
    X(FcPatternAddInteger) X(FcPatternAddBool) X(FcWeightFromOpenType)

struct FONTAPI {
    bool loaded = false;
#define TORVANE_FONT_POINTER(name) decltype(&::name) name = nullptr;
    TORVANE_FREETYPE_FUNCTIONS(TORVANE_FONT_POINTER)
    TORVANE_FONTCONFIG_FUNCTIONS(TORVANE_FONT_POINTER)
#undef TORVANE_FONT_POINTER
};

void* openlibrary(const char* name) {
    void* lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "Torvane: %s cannot be loaded: %s\n", name, why ? why : "not found");
    }
    return lib;
}

const FONTAPI& fontapi() {
    static FONTAPI api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* ft = openlibrary(kFreeTypeLibrary);
        void* fc = ft ? openlibrary(kFontconfigLibrary) : nullptr;
        if (!fc) return;
        bool all = true;
#define TORVANE_FONT_LOOKUP_IN(lib, name)                                        \
    api.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name));         \
    all = all && api.name != nullptr;
#define TORVANE_FREETYPE_LOOKUP(name) TORVANE_FONT_LOOKUP_IN(ft, name)
#define TORVANE_FONTCONFIG_LOOKUP(name) TORVANE_FONT_LOOKUP_IN(fc, name)
        TORVANE_FREETYPE_FUNCTIONS(TORVANE_FREETYPE_LOOKUP)
        TORVANE_FONTCONFIG_FUNCTIONS(TORVANE_FONTCONFIG_LOOKUP)
#undef TORVANE_FONTCONFIG_LOOKUP
#undef TORVANE_FREETYPE_LOOKUP
#undef TORVANE_FONT_LOOKUP_IN
        if (!all) {
            std::fprintf(stderr, "Torvane: the font libraries lack a function Torvane calls\n");
            api = FONTAPI{};
            return;
        }
        api.loaded = true;
    });
    return api;
}

// What a call returns when the libraries are not there: no object, an error
// (FreeType's errors are non-zero; FcResultNoMatch), nothing. No
// object can exist without them, so only the first calls of the font code
// (FT_Init_FreeType, FcInitLoadConfigAndFonts, FcNameParse, FcPatternCreate)
// ever see these.
template <typename R> R nolibrary() {
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (std::is_enum_v<R>) return FcResultNoMatch;
    else return R(-1);
}

} // namespace

#define TORVANE_HIDDEN __attribute__((visibility("hidden")))
// A forwarder: RET name(PARAMS) calls the library's function with ARGS.
#define TORVANE_FONT_FORWARD(ret, name, params, args)                     \
    TORVANE_HIDDEN ret name params {                                      \
        const FONTAPI& f = fontapi();                                     \
        if (!f.loaded) return nolibrary<ret>();                           \
        return f.name args;                                               \
    }

extern "C" {

TORVANE_FONT_FORWARD(FT_Error, FT_Init_FreeType, (FT_Library * library), (library))
TORVANE_FONT_FORWARD(FT_Error, FT_Done_FreeType, (FT_Library library), (library))
TORVANE_FONT_FORWARD(FT_Error, FT_New_Face,
                     (FT_Library library, const char* path, FT_Long index, FT_Face* face),
                     (library, path, index, face))
TORVANE_FONT_FORWARD(FT_Error, FT_Done_Face, (FT_Face face), (face))
TORVANE_FONT_FORWARD(FT_Error, FT_Set_Pixel_Sizes, (FT_Face face, FT_UInt width, FT_UInt height),
                     (face, width, height))
TORVANE_FONT_FORWARD(FT_Error, FT_New_Size, (FT_Face face, FT_Size* size), (face, size))
TORVANE_FONT_FORWARD(FT_Error, FT_Done_Size, (FT_Size size), (size))
TORVANE_FONT_FORWARD(FT_Error, FT_Activate_Size, (FT_Size size), (size))
TORVANE_FONT_FORWARD(FT_Error, FT_Select_Charmap, (FT_Face face, FT_Encoding encoding),
                     (face, encoding))
TORVANE_FONT_FORWARD(FT_Error, FT_Render_Glyph, (FT_GlyphSlot slot, FT_Render_Mode mode),
                     (slot, mode))
TORVANE_FONT_FORWARD(FT_Error, FT_Load_Glyph, (FT_Face face, FT_UInt index, FT_Int32 flags),
                     (face, index, flags))
TORVANE_FONT_FORWARD(FT_Error, FT_Load_Char, (FT_Face face, FT_ULong code, FT_Int32 flags),
                     (face, code, flags))
TORVANE_FONT_FORWARD(FT_UInt, FT_Get_Char_Index, (FT_Face face, FT_ULong code), (face, code))
TORVANE_FONT_FORWARD(void*, FT_Get_Sfnt_Table, (FT_Face face, FT_Sfnt_Tag tag), (face, tag))
TORVANE_FONT_FORWARD(void, FT_GlyphSlot_Oblique, (FT_GlyphSlot slot), (slot))
TORVANE_FONT_FORWARD(void, FT_GlyphSlot_Embolden, (FT_GlyphSlot slot), (slot))

TORVANE_FONT_FORWARD(FcConfig*, FcInitLoadConfigAndFonts, (void), ())
TORVANE_FONT_FORWARD(void, FcConfigDestroy, (FcConfig * config), (config))
TORVANE_FONT_FORWARD(FcPattern*, FcNameParse, (const FcChar8* name), (name))
TORVANE_FONT_FORWARD(FcBool, FcConfigSubstitute, (FcConfig * config, FcPattern* p, FcMatchKind kind),
                     (config, p, kind))
TORVANE_FONT_FORWARD(void, FcDefaultSubstitute, (FcPattern * p), (p))
TORVANE_FONT_FORWARD(FcPattern*, FcFontMatch, (FcConfig * config, FcPattern* p, FcResult* result),
                     (config, p, result))
TORVANE_FONT_FORWARD(FcPattern*, FcPatternCreate, (void), ())
TORVANE_FONT_FORWARD(void, FcPatternDestroy, (FcPattern * p), (p))
TORVANE_FONT_FORWARD(FcResult, FcPatternGetString,
                     (const FcPattern* p, const char* object, int n, FcChar8** s), (p, object, n, s))
TORVANE_FONT_FORWARD(FcResult, FcPatternGetInteger,
                     (const FcPattern* p, const char* object, int n, int* i), (p, object, n, i))
TORVANE_FONT_FORWARD(FcBool, FcPatternAddString, (FcPattern * p, const char* object, const FcChar8* s),
                     (p, object, s))
TORVANE_FONT_FORWARD(FcBool, FcPatternAddInteger, (FcPattern * p, const char* object, int i),
                     (p, object, i))
TORVANE_FONT_FORWARD(FcBool, FcPatternAddBool, (FcPattern * p, const char* object, FcBool b),
                     (p, object, b))
TORVANE_FONT_FORWARD(int, FcWeightFromOpenType, (int weight), (weight))

// Called from the font code's own end, which exists only once the libraries
// were loaded.
TORVANE_FONT_FORWARD(void, FcFini, (void), ())

} // extern "C"
