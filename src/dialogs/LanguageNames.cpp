// English names of the languages, in the order of their two-letter codes.
#include "dialogs/PreferencePages.h"

// Gives each language number its English name, from the blank entry at 0, which stands for no
// language, to Chinese at 159. The Layout page adds one list row per entry with the index as its
// value, and the chosen number is kept in the settings. Position is therefore meaning: inserting
// or moving a name would make a saved 31 stop being English. The order follows the codes and not
// the names, which is why German comes between Danish and Dzongkha. The length must equal the 160
// of that page's loop, and an entry left off the end would become a null pointer.
const char16_t* const IsoLanguageName[160] = {
    u"", u"Afar", u"Abkhazian", u"Avestan", u"Afrikaans", u"Amharic", u"Arabic", u"Assamese", u"Aymara",
    u"Azerbaijani", u"Bashkir", u"Belarusian", u"Bulgarian", u"Bihari", u"Bislama", u"Bengali", u"Tibetan",
    u"Breton", u"Bosnian", u"Catalan", u"Chechen", u"Chamorro", u"Corsican", u"Czech", u"Church Slavic",
    u"Chuvash", u"Welsh", u"Danish", u"German", u"Dzongkha", u"Greek", u"English", u"Esperanto", u"Spanish",
    u"Estonian", u"Basque", u"Persian", u"Finnish", u"Fijian", u"Faroese", u"French", u"Western Frisian",
    u"Irish", u"Scottish Gaelic", u"Galician", u"Guarani", u"Gujarati", u"Manx", u"Hausa", u"Hebrew", u"Hindi",
    u"Hiri Motu", u"Croatian", u"Hungarian", u"Armenian", u"Herero", u"Interlingua", u"Indonesian",
    u"Interlingue", u"Inupiaq", u"Icelandic", u"Italian", u"Inuktitut", u"Japanese", u"Javanese", u"Georgian",
    u"Kazakh", u"Kalaallisut", u"Khmer", u"Kannada", u"Korean", u"Kashmiri", u"Kurdish", u"Komi", u"Cornish",
    u"Kirghiz", u"Latin", u"Luxembourgish", u"Lingala", u"Lao", u"Lithuanian", u"Latvian", u"Malagasy",
    u"Marshallese", u"Maori", u"Macedonian", u"Malayalam", u"Mongolian", u"Moldavian", u"Marathi", u"Malay",
    u"Maltese", u"Burmese", u"Nauru", u"Norwegian Bokmal", u"North Ndebele", u"Nepali", u"Ndonga", u"Dutch",
    u"Norwegian Nynorsk", u"Norwegian", u"South Ndebele", u"Navajo", u"Chichewa", u"Occitan", u"Oromo",
    u"Oriya", u"Ossetian", u"Punjabi", u"Pali", u"Polish", u"Pashto", u"Portuguese", u"Quechua", u"Romansh",
    u"Rundi", u"Romanian", u"Russian", u"Kinyarwanda", u"Sanskrit", u"Sardinian", u"Sindhi", u"Northern Sami",
    u"Sango", u"Sinhala", u"Slovak", u"Slovenian", u"Samoan", u"Shona", u"Somali", u"Albanian", u"Serbian",
    u"Swati", u"Southern Sotho", u"Sundanese", u"Swedish", u"Swahili", u"Tamil", u"Telugu", u"Tajik", u"Thai",
    u"Tigrinya", u"Turkmen", u"Tagalog", u"Tswana", u"Tonga", u"Turkish", u"Tsonga", u"Tatar", u"Twi",
    u"Ukrainian", u"Urdu", u"Uzbek", u"Vietnamese", u"Volapuk", u"Wolof", u"Xhosa", u"Yiddish", u"Zhuang",
    u"Chinese"};
