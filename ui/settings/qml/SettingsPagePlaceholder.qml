import QtQuick
import Pellary.Foundation

// Stands in for a settings page whose view is not part of the program yet.
SettingsPage {
    id: page

    property SettingsViewModel model

    objectName: "settingsPagePlaceholder"
    introduction: qsTr("This page is not available in this build yet.")
}
