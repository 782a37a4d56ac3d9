/*
 * Supplies the wording of the login page as ready strings, chosen by language code on each call,
 * so nothing here holds state or depends on call order. The message functions hand their three
 * wordings to Pick and copy the chosen literal into a std::string that the caller owns. The three
 * labels that carry a size insert the given text unchanged, without rounding or checking it.
 * SizeLabel is the step before them: it turns a number of megabytes into such a text.
 */
#include "login/login_texts.h"

#include "core/localized.h"

#include <cmath>
#include <cstdio>

namespace vireon::login_texts {

namespace {
// The wordings go in the order Finnish, Swedish, everything else. All three are plain char
// pointers, so two swapped arguments would still compile and show the wrong language.
const char* Pick(const std::string& l, const char* fi, const char* sv, const char* other) {
    return ByLanguage(l, fi, sv, other);
}
}  // namespace

std::string OpenButton(const std::string& l) {
    return Pick(l, "VALITSE", "VÄLJ", "SELECT");
}

std::string NothingChosenOpensOnline(const std::string& l) {
    return Pick(l, "Mitään ei valittu: avataan online-ohje.",
                "Inget alternativ valdes: öppnar onlineinstruktionerna.",
                "Nothing was chosen: opening the online instructions.");
}

std::string OfflineUnavailable(const std::string& l) {
    return Pick(l, "Offline-versiota / internetyhteyttä ei ole saatavilla.",
                "Offline versionen / internetanslutningen är inte tillgänglig.",
                "The offline version / internet connection is unavailable.");
}

std::string Opening(const std::string& l) {
    return Pick(l, "Avataan ohjetta...", "Öppnar instruktionerna ...", "Opening instructions...");
}

std::string UpdateNote(const std::string& l) {
    return Pick(l, "Ohjeesta on tehty päivitetty versio",
                "En uppdaterad version av instruktionerna finns tillgänglig",
                "An updated version of the instructions is available");
}

// The unit and the closing bracket are the same in all languages and are added here, so `size`
// must be the bare number: "12.5" gives "Use current instructions (12.5 Mb) ", trailing space
// included.
std::string CurrentToggle(const std::string& l, const std::string& size) {
    return std::string(Pick(l, "Käytä nykyistä ohjetta (", "Använd de aktuella instruktionerna (",
                            "Use current instructions (")) +
           size + " Mb) ";
}

std::string NoConnection(const std::string& l) {
    return Pick(l, "Ei internetyhteyttä.", "Ingen internetanslutning.", "No internet connection.");
}

std::string SerialNotFound(const std::string& l) {
    return Pick(l, "Sarjanumeroa vastaavaa ohjetta ei löydy.",
                "Det fanns inga instruktioner som matchar serienumret.",
                "Instructions matching the serial number not found.");
}

// The language is picked twice because the size stands in the middle of the sentence; both calls
// must get the same code, or the halves would mix languages.
std::string DownloadToggle(const std::string& l, const std::string& size) {
    return std::string(
               Pick(l, "Ladattava ohje ", "Ladda ned instruktionerna ", "Download instructions ")) +
           size +
           Pick(l, " Mb (valitse tämä, jos käytät ohjetta myös ilman internetyhteyttä)",
                " Mb (välj det här alternativet om du också vill kunna använda instruktionerna "
                "utan internetanslutning)",
                " Mb (select this if you also want to use the instructions without an internet "
                "connection)");
}

std::string OnlineToggle(const std::string& l, const std::string& size) {
    return std::string(
               Pick(l, "Online-ohje (", "Online instruktioner (", "Online instructions (")) +
           size + " Mb)";
}

std::string UnpackingFailed(const std::string& l) {
    return Pick(l, "Ohjeen avaamisessa on ongelmia, onhan laitteessa tarpeeksi tilaa?",
                "Det uppstod ett problem när instruktionerna öppnades. Är du säker på att det "
                "finns tillräckligt utrymme på enheten?",
                "Problems when opening the instructions. Are you sure your device has enough "
                "space?");
}

std::string NotEnoughSpace(const std::string& l) {
    return Pick(l, "Laitteessa ei ole tarpeeksi vapaata tilaa.",
                "Det finns inte tillräckligt med ledigt utrymme på enheten.",
                "Not enough free space on the device.");
}

std::string InstructionsNotFound(const std::string& l) {
    return Pick(l, "Ohjeita ei löytynyt. Tarkista yhteys.",
                "Instruktionerna hittades inte. Kontrollera anslutningen.",
                "Instructions not found. Check your connection.");
}

std::string SizeLabel(double megabytes) {
    // Infinity and NaN would otherwise be printed as words in the label.
    if (!std::isfinite(megabytes))
        return "0";
    // Round in decimal: the value as printed with nine decimals decides, so a value that reads
    // as an exact half (0.125, 0.135) goes to its even neighbour (0.12, 0.14), as on paper.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9f", megabytes);
    double scaled = std::strtod(buffer, nullptr) * 100.0;
    double floorPart = std::floor(scaled);
    double fraction = scaled - floorPart;
    double rounded;
    // Binary arithmetic can leave the fraction a hair off 0.5 after the multiplication, so the
    // half is matched with a small tolerance instead of by equality.
    if (std::fabs(fraction - 0.5) < 1e-6) {
        // For 0.125 the scaled value is 12.5 and the floor 12 is even, so it stays 12; for 0.135
        // the floor 13 is odd and becomes 14.
        rounded = std::fmod(floorPart, 2.0) == 0 ? floorPart : floorPart + 1;
    } else {
        rounded = std::round(scaled);
    }
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded / 100.0);
    std::string text = buffer;
    // Shortest form: drop trailing zeros and a trailing point.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    // The point stops the loop above, so zeros of the whole part survive: "100.00" becomes "100."
    // and then "100".
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // A tiny negative value such as -0.001 rounds to negative zero, prints as "-0.00" and arrives
    // here as "-0".
    if (text == "-0")
        text = "0";
    return text;
}

std::string CancelDownload(const std::string& l) {
    return Pick(l, "Peruuta", "Avbryt", "Cancel");
}

}  // namespace vireon::login_texts
