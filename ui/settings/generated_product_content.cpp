#include "ui/settings/generated_product_content.h"

namespace pellary::ui {

// Written out by hand rather than built with a JSON library, which would
// reorder the members.
const std::string_view GeneratedProductContent::shortcutsJSON =
    R"json([)json"
    R"json({"id":"toggle-search","keys":["shift","option","space"],"display":"⇧⌥Space","scope":"global","description":{"en":"Open or close the search window","nl":"Open of sluit het zoekvenster"}},)json"
    R"json({"id":"toggle-incognito","keys":["shift","option","command","space"],"display":"⇧⌥⌘Space","scope":"global","description":{"en":"Toggle incognito recording","nl":"Schakel incognito-opname in of uit"}},)json"
    R"json({"id":"cycle-older","keys":["control","option","space"],"display":"⌃⌥Space","scope":"global","description":{"en":"Put the next older entry on the clipboard","nl":"Zet de volgende oudere regel op het clipboard"}},)json"
    R"json({"id":"cycle-newer","keys":["control","shift","option","space"],"display":"⌃⇧⌥Space","scope":"global","description":{"en":"Move back through cycled entries","nl":"Ga terug door de doorlopen regels"}},)json"
    R"json({"id":"move-selection","keys":["arrow-up","arrow-down"],"display":"↑ ↓","scope":"search","description":{"en":"Move the selection, wrapping at the ends","nl":"Verplaats de selectie, met doorloop aan de uiteinden"}},)json"
    R"json({"id":"jump-edge","keys":["command","arrow-up","command","arrow-down"],"display":"⌘↑ ⌘↓","scope":"search","description":{"en":"Jump to the first or last result","nl":"Ga naar het eerste of laatste resultaat"}},)json"
    R"json({"id":"choose","keys":["return"],"display":"⏎","scope":"search","description":{"en":"Put the selected entry on the clipboard and close","nl":"Zet de gekozen regel op het clipboard en sluit"}},)json"
    R"json({"id":"choose-plain","keys":["command","return"],"display":"⌘⏎","scope":"search","description":{"en":"Put the selected entry on the clipboard as plain text","nl":"Zet de gekozen regel als platte tekst op het clipboard"}},)json"
    R"json({"id":"choose-keep-open","keys":["shift","return"],"display":"⇧⏎","scope":"search","description":{"en":"Put the selected entry on the clipboard and keep the window open","nl":"Zet de gekozen regel op het clipboard en houd het venster open"}},)json"
    R"json({"id":"direct-choice","keys":["command","1-9"],"display":"⌘1…⌘9","scope":"search","description":{"en":"Choose one of the first nine entries directly","nl":"Kies direct een van de eerste negen regels"}},)json"
    R"json({"id":"cycle-filter","keys":["tab","shift-tab"],"display":"⇥ ⇧⇥","scope":"search","description":{"en":"Move through type filters","nl":"Doorloop de typefilters"}},)json"
    R"json({"id":"open-preview","keys":["space"],"display":"Space","scope":"search","description":{"en":"Open the preview","nl":"Open de voorvertoning"}},)json"
    R"json({"id":"pin","keys":["command","p"],"display":"⌘P","scope":"search","description":{"en":"Pin or unpin the entry","nl":"Zet de regel vast of los"}},)json"
    R"json({"id":"ttl","keys":["command","t"],"display":"⌘T","scope":"search","description":{"en":"Set expiry for the entry","nl":"Stel de vervaltijd van de regel in"}},)json"
    R"json({"id":"reveal","keys":["command","r"],"display":"⌘R","scope":"search","description":{"en":"Reveal a masked entry","nl":"Onthul een gemaskeerde regel"}},)json"
    R"json({"id":"delete","keys":["forward-delete","command","d"],"display":"⌦ · ⌘D","scope":"search","description":{"en":"Permanently delete the entry after confirmation","nl":"Verwijder de regel definitief na bevestiging"}},)json"
    R"json({"id":"delete-source","keys":["shift","command","forward-delete"],"display":"⇧⌘⌦","scope":"search","description":{"en":"Delete all entries from this source app","nl":"Verwijder alle regels van deze bron-app"}},)json"
    R"json({"id":"command-palette","keys":["command","k"],"display":"⌘K","scope":"search","description":{"en":"Open transformations","nl":"Open transformaties"}},)json"
    R"json({"id":"preview","keys":["command","i"],"display":"⌘I","scope":"search","description":{"en":"Show or hide the preview","nl":"Toon of verberg de voorvertoning"}},)json"
    R"json({"id":"focus-search","keys":["command","f"],"display":"⌘F","scope":"search","description":{"en":"Focus the search field","nl":"Focus het zoekveld"}},)json"
    R"json({"id":"edit","keys":["command","e"],"display":"⌘E","scope":"search","description":{"en":"Edit before choosing","nl":"Bewerk voordat je kiest"}},)json"
    R"json({"id":"multi-select","keys":["shift","arrow-up","shift","arrow-down"],"display":"⇧↑ ⇧↓","scope":"search","description":{"en":"Extend the selection","nl":"Breid de selectie uit"}},)json"
    R"json({"id":"escape","keys":["escape"],"display":"⎋","scope":"search","description":{"en":"Clear the query first, then close","nl":"Wis eerst de zoekterm en sluit daarna"}})json"
    R"json(])json";

}  // namespace pellary::ui
