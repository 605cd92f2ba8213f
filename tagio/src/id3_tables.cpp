// The frame kinds of ID3v2 with the numbers the id3 XML gives them, their descriptions and their fields.
#include "id3_tables.h"

#include <algorithm>
#include <iterator>

namespace cvtagio {

namespace {

// Holds the frame kinds as constant data and finds them by id or by number. Each kind points to a
// layout, an array of field definitions in the order the fields stand in the frame, and kinds with
// the same structure share one. The scope of a definition lets a single layout serve ID3v2.2 and
// the later versions. Ids not found among the numbered kinds get a layout chosen by their first
// letter.
constexpr std::uint8_t kBoth = kScopeV22 | kScopeV23;
// The width of the terminator follows the frame's encoding: two zero bytes for UTF-16, one
// otherwise.
constexpr std::uint8_t kEncodedCString = kFieldCString | kFieldEncodable;
// The list flag overrides the terminator flag in ParseFields and RenderFields: the field takes all
// the data left, keeps the zeros between its strings and is written without a closing terminator.
constexpr std::uint8_t kTextList = kFieldCString | kFieldList | kFieldEncodable;

// For kinds whose content is not split further; it is also the fallback for ids nothing else fits.
constexpr Id3FieldDef kBytes[] = {{kFieldData, kFieldBinary, 0, 0, kBoth}};
// Image format and MIME type share one place, and the scope picks one of them. At version 3, the
// data 00 "image/png" 00 03 00 gives encoding 0, the type, picture type 3 and an empty
// description; the rest is the image. The MIME type is not encodable, so it ends at a single zero
// even in a UTF-16 frame.
constexpr Id3FieldDef kPicture[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                    {kFieldImageFormat, kFieldTextString, 3, 0, kScopeV22},
                                    {kFieldMimeType, kFieldTextString, 0, kFieldCString, kScopeV23},
                                    {kFieldPictureType, kFieldInteger, 1, 0, kBoth},
                                    {kFieldDescription, kFieldTextString, 0, kEncodedCString, kBoth},
                                    {kFieldData, kFieldBinary, 0, 0, kBoth}};
// Shared by comments and unsynchronized lyrics. The last text has no terminator flag and takes the
// rest: 00 "eng" 00 "Hi" gives ISO-8859-1, the language, an empty description and "Hi".
constexpr Id3FieldDef kComment[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                    {kFieldLanguage, kFieldTextString, 3, 0, kBoth},
                                    {kFieldDescription, kFieldTextString, 0, kEncodedCString, kBoth},
                                    {kFieldText, kFieldTextString, 0, kFieldEncodable, kBoth}};
// Serves both registration kinds, which have no ID3v2.2 id, hence the single scope. kFieldId is a
// one-byte number here, while in kLink it is a text.
constexpr Id3FieldDef kRegistration[] = {{kFieldOwner, kFieldTextString, 0, kFieldCString, kScopeV23},
                                         {kFieldId, kFieldInteger, 1, 0, kScopeV23},
                                         {kFieldData, kFieldBinary, 0, 0, kScopeV23}};
// With UTF-16 the terminators differ within one frame: one zero byte after the MIME type, two
// after the filename and the description.
constexpr Id3FieldDef kObject[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                   {kFieldMimeType, kFieldTextString, 0, kFieldCString, kBoth},
                                   {kFieldFilename, kFieldTextString, 0, kEncodedCString, kBoth},
                                   {kFieldDescription, kFieldTextString, 0, kEncodedCString, kBoth},
                                   {kFieldData, kFieldBinary, 0, 0, kBoth}};
// All the strings stay together in one text field, separated by zeros, instead of becoming a field
// each.
constexpr Id3FieldDef kPeople[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                   {kFieldText, kFieldTextString, 0, kTextList, kBoth}};
// The linked frame's id is three or four characters long depending on the version, so kFieldId
// appears twice with different sizes. RenderFields relies on that size to tell them apart. There
// is no encoding field, and the texts are ISO-8859-1.
constexpr Id3FieldDef kLink[] = {{kFieldId, kFieldTextString, 3, 0, kScopeV22},
                                 {kFieldId, kFieldTextString, 4, 0, kScopeV23},
                                 {kFieldUrl, kFieldTextString, 0, kFieldCString, kBoth},
                                 {kFieldText, kFieldTextString, 0, 0, kBoth}};
// The first zero byte ends the owner; zeros after it belong to the data.
constexpr Id3FieldDef kPrivate[] = {{kFieldOwner, kFieldTextString, 0, kFieldCString, kScopeV23},
                                    {kFieldData, kFieldBinary, 0, 0, kScopeV23}};
// Four bytes is the least that is written. ParseFields reads up to eight, and RenderFields adds
// bytes when the value needs them.
constexpr Id3FieldDef kCounter[] = {{kFieldCounter, kFieldInteger, 4, 0, kBoth}};
// The counter has to stay last because it takes the bytes left. "a" 00 80 00 00 00 05 gives the
// email "a", rating 128 and count 5; data that ends after the rating leaves the counter without
// bytes.
constexpr Id3FieldDef kPopularity[] = {{kFieldEmail, kFieldTextString, 0, kFieldCString, kBoth},
                                       {kFieldRating, kFieldInteger, 1, 0, kBoth},
                                       {kFieldCounter, kFieldInteger, 4, 0, kBoth}};
// What follows the description is kept as raw bytes, neither split into entries nor decoded.
constexpr Id3FieldDef kSyncedText[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                       {kFieldLanguage, kFieldTextString, 3, 0, kBoth},
                                       {kFieldTimestampFormat, kFieldInteger, 1, 0, kBoth},
                                       {kFieldContentType, kFieldInteger, 1, 0, kBoth},
                                       {kFieldDescription, kFieldTextString, 0, kEncodedCString, kBoth},
                                       {kFieldData, kFieldBinary, 0, 0, kBoth}};
// Without a terminator flag the text runs to the end of the frame, so zeros inside it stay as
// separators between several values. Id3FrameById also gives this layout to unnumbered ids that
// start with T.
constexpr Id3FieldDef kText[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                 {kFieldText, kFieldTextString, 0, kFieldEncodable, kBoth}};
// The description must carry the terminator flag, as its end is the only thing that marks where
// the value begins: 00 "K" 00 "V" gives "K" and "V".
constexpr Id3FieldDef kUserText[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                     {kFieldDescription, kFieldTextString, 0, kEncodedCString, kBoth},
                                     {kFieldText, kFieldTextString, 0, kFieldEncodable, kBoth}};
// The same fields as kPrivate, but in both scopes because this kind has an ID3v2.2 id too.
constexpr Id3FieldDef kFileId[] = {{kFieldOwner, kFieldTextString, 0, kFieldCString, kBoth},
                                   {kFieldData, kFieldBinary, 0, 0, kBoth}};
// Like kComment without the description, so the text starts right after the three bytes of the
// language.
constexpr Id3FieldDef kTerms[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kScopeV23},
                                  {kFieldLanguage, kFieldTextString, 3, 0, kScopeV23},
                                  {kFieldText, kFieldTextString, 0, kFieldEncodable, kScopeV23}};
// There is no encoding byte: the URL starts at the first byte of the frame and is ISO-8859-1.
constexpr Id3FieldDef kUrl[] = {{kFieldUrl, kFieldTextString, 0, 0, kBoth}};
// The encoding applies to the description alone; the URL is not encodable and keeps single bytes
// after a UTF-16 description.
constexpr Id3FieldDef kUserUrl[] = {{kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                    {kFieldDescription, kFieldTextString, 0, kEncodedCString, kBoth},
                                    {kFieldUrl, kFieldTextString, 0, 0, kBoth}};
// The binary field is in scope for ID3v2.2 alone, where it comes first and takes the whole frame.
constexpr Id3FieldDef kCompressedMeta[] = {{kFieldData, kFieldBinary, 0, 0, kScopeV22},
                                           {kFieldTextEnc, kFieldInteger, 1, 0, kBoth},
                                           {kFieldText, kFieldTextString, 0, kTextList, kBoth}};

// The numbers have gaps, so they cannot serve as an index and both lookups search. The first match
// wins, which means a new entry needs a number and ids of its own. Number 0 must stay unused, as
// MakeFrame takes it for "no number". A null id marks a version that lacks the kind, as in the
// last two entries.
const Id3FrameDef kFrames[] = {
    {1, "AENC", "CRA", "Audio encryption", kBytes},
    {2, "APIC", "PIC", "Attached picture", kPicture},
    {4, "COMM", "COM", "Comments", kComment},
    {5, "COMR", nullptr, "Commercial", kBytes},
    {6, "ENCR", nullptr, "Encryption method registration", kRegistration},
    {8, "EQUA", "EQU", "Equalization", kBytes},
    {9, "ETCO", "ETC", "Event timing codes", kBytes},
    {10, "GEOB", "GEO", "General encapsulated object", kObject},
    {11, "GRID", nullptr, "Group identification registration", kRegistration},
    {12, "IPLS", "IPL", "Involved people list", kPeople},
    {13, "LINK", "LNK", "Linked information", kLink},
    {14, "MCDI", "MCI", "Music CD identifier", kBytes},
    {15, "MLLT", "MLL", "MPEG location lookup table", kBytes},
    {16, "OWNE", nullptr, "Ownership frame", kBytes},
    {17, "PRIV", nullptr, "Private frame", kPrivate},
    {18, "PCNT", "CNT", "Play counter", kCounter},
    {19, "POPM", "POP", "Popularimeter", kPopularity},
    {20, "POSS", nullptr, "Position synchronisation frame", kBytes},
    {21, "RBUF", "BUF", "Recommended buffer size", kBytes},
    {23, "RVAD", "RVA", "Relative volume adjustment", kBytes},
    {24, "RVRB", "REV", "Reverb", kBytes},
    {27, "SYLT", "SLT", "Synchronized lyric/text", kSyncedText},
    {28, "SYTC", "STC", "Synchronized tempo codes", kBytes},
    {29, "TALB", "TAL", "Album/Movie/Show title", kText},
    {30, "TBPM", "TBP", "BPM (beats per minute)", kText},
    {31, "TCOM", "TCM", "Composer", kText},
    {32, "TCON", "TCO", "Content type", kText},
    {33, "TCOP", "TCR", "Copyright message", kText},
    {34, "TDAT", "TDA", "Date", kText},
    {36, "TDLY", "TDY", "Playlist delay", kText},
    {42, "TENC", "TEN", "Encoded by", kText},
    {43, "TEXT", "TXT", "Lyricist/Text writer", kText},
    {44, "TFLT", "TFT", "File type", kText},
    {45, "TIME", "TIM", "Time", kText},
    {46, "TIT1", "TT1", "Content group description", kText},
    {47, "TIT2", "TT2", "Title/songname/content description", kText},
    {48, "TIT3", "TT3", "Subtitle/Description refinement", kText},
    {49, "TKEY", "TKE", "Initial key", kText},
    {50, "TLAN", "TLA", "Language(s)", kText},
    {51, "TLEN", "TLE", "Length", kText},
    {53, "TMED", "TMT", "Media type", kText},
    {55, "TOAL", "TOT", "Original album/movie/show title", kText},
    {56, "TOFN", "TOF", "Original filename", kText},
    {57, "TOLY", "TOL", "Original lyricist(s)/text writer(s)", kText},
    {58, "TOPE", "TOA", "Original artist(s)/performer(s)", kText},
    {59, "TORY", "TOR", "Original release year", kText},
    {60, "TOWN", nullptr, "File owner/licensee", kText},
    {61, "TPE1", "TP1", "Lead performer(s)/Soloist(s)", kText},
    {62, "TPE2", "TP2", "Band/orchestra/accompaniment", kText},
    {63, "TPE3", "TP3", "Conductor/performer refinement", kText},
    {64, "TPE4", "TP4", "Interpreted, remixed, or otherwise modified by", kText},
    {65, "TPOS", "TPA", "Part of a set", kText},
    {67, "TPUB", "TPB", "Publisher", kText},
    {68, "TRCK", "TRK", "Track number/Position in set", kText},
    {69, "TRDA", "TRD", "Recording dates", kText},
    {70, "TRSN", "TRN", "Internet radio station name", kText},
    {71, "TRSO", "TRO", "Internet radio station owner", kText},
    {72, "TSIZ", "TSI", "Size", kText},
    {76, "TSRC", "TRC", "ISRC (international standard recording code)", kText},
    {77, "TSSE", "TSS", "Software/Hardware and settings used for encoding", kText},
    {79, "TXXX", "TXX", "User defined text information", kUserText},
    {80, "TYER", "TYE", "Year", kText},
    {81, "UFID", "UFI", "Unique file identifier", kFileId},
    {82, "USER", nullptr, "Terms of use", kTerms},
    {83, "USLT", "ULT", "Unsynchronized lyric/text transcription", kComment},
    {84, "WCOM", "WCM", "Commercial information", kUrl},
    {85, "WCOP", "WCP", "Copyright/Legal information", kUrl},
    {86, "WOAF", "WAF", "Official audio file webpage", kUrl},
    {87, "WOAR", "WAR", "Official artist/performer webpage", kUrl},
    {88, "WOAS", "WAS", "Official audio source webpage", kUrl},
    {89, "WORS", "WRA", "Official internet radio station homepage", kUrl},
    {90, "WPAY", "WPY", "Payment", kUrl},
    {91, "WPUB", "WPB", "Official publisher webpage", kUrl},
    {92, "WXXX", "WXX", "User defined URL link", kUserUrl},
    {93, nullptr, "CRM", "Encrypted meta frame", kBytes},
    {94, nullptr, "CDM", "Compressed data meta frame", kCompressedMeta},
};

// The kinds ID3v2.4 added, which the numbering has no place for.
const std::pair<const char *, const char *> kV24Descriptions[] = {
    {"ASPI", "Audio seek point index"},
    {"EQU2", "Equalisation (2)"},
    {"RVA2", "Relative volume adjustment (2)"},
    {"SEEK", "Seek frame"},
    {"SIGN", "Signature frame"},
    {"TDEN", "Encoding time"},
    {"TDOR", "Original release time"},
    {"TDRC", "Recording time"},
    {"TDRL", "Release time"},
    {"TDTG", "Tagging time"},
    {"TIPL", "Involved people list"},
    {"TMCL", "Musician credits list"},
    {"TMOO", "Mood"},
    {"TPRO", "Produced notice"},
    {"TSOA", "Album sort order"},
    {"TSOP", "Performer sort order"},
    {"TSOT", "Title sort order"},
    {"TSST", "Set subtitle"},
};

} // namespace

// Returns a copy because the fallback is built on the spot. The copy stays valid, since its
// strings and field arrays are static data.
Id3FrameDef Id3FrameById(std::string_view id) {
    // Either id finds the same kind: "TT2" and "TIT2" both give number 47. Searching here first
    // also matters for "TXXX" and "WXXX", which the first-letter rule below would give a layout
    // without a description.
    for (const Id3FrameDef &def : kFrames)
        if ((def.id && id == def.id) || (def.id_v22 && id == def.id_v22))
            return def;
    // The number stays 0 and both ids stay null, so the caller has to keep the id it asked with,
    // as MakeFrame does.
    Id3FrameDef def;
    // A match supplies a description and nothing more; for an id that is not listed the
    // description remains null.
    for (const auto &[v24, description] : kV24Descriptions)
        if (id == v24)
            def.description = description;
    // "TDRC" gets a text, an unlisted "WABC" a URL and "RVA2" the plain bytes. The empty check
    // comes first because id[0] must not be read from an empty id; such an id ends with the bytes
    // layout.
    if (!id.empty() && id[0] == 'T')
        def.fields = kText;
    else if (!id.empty() && id[0] == 'W')
        def.fields = kUrl;
    else
        def.fields = kBytes;
    return def;
}

// The pointer goes into the static table, so it stays valid and must not be freed. 47 gives the
// title kind; 0 and gaps such as 3 give null.
const Id3FrameDef *Id3FrameByNumber(int number) {
    const auto at = std::find_if(std::begin(kFrames), std::end(kFrames),
                                 [&](const Id3FrameDef &def) { return def.number == number; });
    return at == std::end(kFrames) ? nullptr : &*at;
}

} // namespace cvtagio
