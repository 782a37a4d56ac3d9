#include "login/login_texts.h"

#include "core/localized.h"

namespace vireon::login_texts {

namespace {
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

std::string ChangedPart(const std::string& l, const std::string& changed,
                        const std::string& total) {
    return std::string(Pick(l,
                            "Vain muuttunut osa ladataan: ", "Bara den ändrade delen laddas ned: ",
                            "Only the changed part is downloaded: ")) +
           changed + Pick(l, " Mb / ", " Mb av ", " Mb of ") + total + " Mb.";
}

std::string GuideLanguages(const std::string& l, const std::string& names) {
    return std::string(Pick(l, "Ohje ei ole valitulla kielellä. Ohjeen kielet: ",
                            "Guiden finns inte på det valda språket. Guidens språk: ",
                            "This guide is not in the chosen language. Its languages: ")) +
           names + ".";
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

std::string PackageUnusable(const std::string& l) {
    return Pick(l, "Ladattua ohjetta ei voitu käyttää. Yritä myöhemmin uudelleen.",
                "De nedladdade instruktionerna kunde inte användas. Försök igen senare.",
                "The downloaded instructions could not be used. Please try again later.");
}

std::string DownloadInterrupted(const std::string& l) {
    return Pick(l, "Lataus keskeytyi. Se jatkuu, kun yhteys palaa.",
                "Nedladdningen avbröts. Den fortsätter när anslutningen kommer tillbaka.",
                "The download was interrupted. It continues when the connection returns.");
}

std::string InstructionsNotFound(const std::string& l) {
    return Pick(l, "Ohjeita ei löytynyt. Tarkista yhteys.",
                "Instruktionerna hittades inte. Kontrollera anslutningen.",
                "Instructions not found. Check your connection.");
}

std::string CancelDownload(const std::string& l) {
    return Pick(l, "Peruuta", "Avbryt", "Cancel");
}

}  // namespace vireon::login_texts
