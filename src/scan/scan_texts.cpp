/*
 * Words the scan screen's messages, one function to a message, and picks the language anew on each
 * call from the code passed in. ByLanguage takes its variants in the order Finnish, Swedish,
 * English, so swapped arguments would still compile but show the wrong language. The functions
 * that also take a serial join it to the picked text unchanged, at the end or at the start as the
 * sentence needs. Nothing is kept between calls.
 */
#include "scan/scan_texts.h"

#include "core/localized.h"

namespace vireon::scan_texts {

std::string Title(const std::string& l) {
    return ByLanguage(l, "SKANNAA ARVOKILPI", "SKANNA TYPSKYLTEN", "SCAN THE TYPE PLATE");
}

std::string Guidance(const std::string& l) {
    return ByLanguage(l, "Pidä arvokilpi kehyksen sisällä", "Håll typskylten inom ramen",
                      "Hold the type plate inside the frame");
}

std::string StartingCamera(const std::string& l) {
    return ByLanguage(l, "Kamera käynnistyy…", "Kameran startar…", "Starting the camera…");
}

std::string Reading(const std::string& l, const std::string& serial) {
    // The picked text is made a std::string before the joining, and each variant brings its own
    // trailing space: "H8A1001" in English gives "Reading: H8A1001…".
    return std::string(ByLanguage(l, "Luetaan: ", "Läser: ", "Reading: ")) + serial + "…";
}

std::string Checking(const std::string& l, const std::string& serial) {
    return std::string(ByLanguage(l, "Tarkistetaan ", "Kontrollerar ", "Checking ")) + serial + "…";
}

std::string CannotCheck(const std::string& l, const std::string& serial) {
    // The serial leads here, so each variant starts with the question mark that follows it:
    // "H8A1001? Cannot be checked without a connection".
    return serial + ByLanguage(l, "? Ei voi tarkistaa ilman yhteyttä",
                               "? Kan inte kontrolleras utan anslutning",
                               "? Cannot be checked without a connection");
}

std::string NotKnown(const std::string& l, const std::string& serial) {
    // The serial is appended with nothing between, so every variant must end in a space.
    return ByLanguage(l, "Ohjepalvelin ei tunne sarjanumeroa ", "Guideservern känner inte till ",
                      "The guide server does not know ") +
           serial;
}

std::string SerialRead(const std::string& l) {
    return ByLanguage(l, "Sarjanumero", "Serienummer", "Serial number");
}

std::string ReadFrom(const std::string& l, SerialSource source) {
    switch (source) {
        case SerialSource::Qr:
            return ByLanguage(l, "Luettu QR-koodista", "Avläst från QR-koden",
                              "Read from the QR code");
        case SerialSource::DataMatrix:
            return ByLanguage(l, "Luettu Data Matrix -koodista", "Avläst från Data Matrix-koden",
                              "Read from the Data Matrix code");
        case SerialSource::Code128:
            return ByLanguage(l, "Luettu viivakoodista", "Avläst från streckkoden",
                              "Read from the barcode");
        case SerialSource::Text:
            // Printed text leaves the switch for the return below it, which also answers for a
            // value outside the enum.
            break;
    }
    return ByLanguage(l, "Luettu kilven tekstistä", "Avläst från skyltens text",
                      "Read from the plate's text");
}

std::string UseSerial(const std::string& l) {
    return ByLanguage(l, "Käytä tätä sarjanumeroa", "Använd detta serienummer", "Use this serial");
}

std::string ScanAgain(const std::string& l) {
    return ByLanguage(l, "Skannaa uudelleen", "Skanna igen", "Scan again");
}

std::string NoCamera(const std::string& l) {
    // The Swedish text is two adjacent literals that the compiler joins; the first must keep its
    // closing space and no comma may come between them, or they would count as two arguments.
    return ByLanguage(
        l, "Laitteessa ei ole kameraa. Pudota arvokilven kuva tähän ikkunaan tai palaa takaisin.",
        "Enheten har ingen kamera. Släpp ett foto av typskylten i det här fönstret eller gå "
        "tillbaka.",
        "This device has no camera. Drop a photo of the type plate on this window, or go back.");
}

std::string CameraFailed(const std::string& l) {
    // Only the first sentence differs from NoCamera; both name the same two ways on, so a change
    // to one belongs in the other.
    return ByLanguage(
        l, "Kameraa ei voi käyttää. Pudota arvokilven kuva tähän ikkunaan tai palaa takaisin.",
        "Kameran kan inte användas. Släpp ett foto av typskylten i det här fönstret eller gå "
        "tillbaka.",
        "The camera cannot be used. Drop a photo of the type plate on this window, or go back.");
}

std::string PictureUnreadable(const std::string& l) {
    return ByLanguage(l, "Kuvaa ei voi lukea.", "Bilden kan inte läsas.",
                      "This picture cannot be read.");
}

std::string Back(const std::string& l) {
    return ByLanguage(l, "Takaisin", "Tillbaka", "Back");
}

}  // namespace vireon::scan_texts
