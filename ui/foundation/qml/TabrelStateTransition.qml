import QtQuick
import Pellary.Foundation

// Shows one instance of `sourceComponent` per `identity`: a new identity
// builds new content rather than updating the old, and the two cross over
// with a scale and fade (a plain fade when the desktop reduces motion).
Item {
    id: transition

    property string identity
    property Component sourceComponent
    property AppearanceEnvironment environment: Appearance

    // The content shown for the current identity.
    readonly property Item currentItem: current ? current.content : null
    property Item current: null

    implicitWidth: currentItem ? currentItem.implicitWidth : 0
    implicitHeight: currentItem ? currentItem.implicitHeight : 0

    function show(animated) {
        if (current)
            current.leave()
        current = holder.createObject(transition, { reduceMotion: environment.reduceMotion })
        if (animated)
            current.enter()
        else
            current.appear()
    }

    property bool ready: false
    onIdentityChanged: if (ready) show(true)
    Component.onCompleted: {
        ready = true
        show(false)
    }

    Component {
        id: holder

        Item {
            id: holderItem

            property bool reduceMotion
            readonly property Item content: loader.item
            readonly property int duration: reduceMotion ? DesignTokens.motion.fastMilliseconds
                                                         : DesignTokens.motion.normalMilliseconds
            readonly property real insertionScale: reduceMotion ? 1.0 : 0.985
            readonly property int easingType: reduceMotion ? Easing.Linear : Easing.BezierSpline

            objectName: "transitionContent"
            anchors.fill: parent
            transformOrigin: Item.Center

            function appear() {
                opacity = 1
                scale = 1
            }
            function enter() {
                opacity = 0
                scale = insertionScale
                enterAnimation.start()
            }
            function leave() {
                objectName = "leavingContent"
                enterAnimation.stop()
                leaveAnimation.start()
            }

            Loader {
                id: loader
                anchors.fill: parent
                sourceComponent: transition.sourceComponent
            }

            ParallelAnimation {
                id: enterAnimation
                NumberAnimation {
                    target: holderItem; property: "opacity"; to: 1
                    duration: holderItem.duration
                    easing.type: holderItem.easingType
                    easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1.0, 1.0]
                }
                NumberAnimation {
                    target: holderItem; property: "scale"; to: 1
                    duration: holderItem.duration
                    easing.type: holderItem.easingType
                    easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1.0, 1.0]
                }
            }

            SequentialAnimation {
                id: leaveAnimation
                ParallelAnimation {
                    NumberAnimation {
                        target: holderItem; property: "opacity"; to: 0
                        duration: holderItem.duration
                        easing.type: holderItem.easingType
                        easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1.0, 1.0]
                    }
                    NumberAnimation {
                        target: holderItem; property: "scale"; to: holderItem.insertionScale
                        duration: holderItem.duration
                        easing.type: holderItem.easingType
                        easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1.0, 1.0]
                    }
                }
                ScriptAction { script: holderItem.destroy() }
            }
        }
    }
}
