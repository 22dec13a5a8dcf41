#pragma once
// The styled check box: yellow text, a picture for the ticked state.
#include "kitlayout.h"

#include <QCheckBox>

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    // A gloved finger's target: the side of the square around the
    // indicator that a touch may land anywhere in.
    static constexpr int kTouchSide = kFingerSide;

    // size: the screen's layout unless a page asks for another row size.
    CheckBox(QWidget* parent, const QString& text, KitRowSize size = KitRowSize::Layout);
    ~CheckBox() override;

    int value() const;      // 1 when ticked, else 0
    void setValue(int v);   // ticked for any non-zero v

    // Never smaller than the touch square; the caption's lines beside it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The room a caption has on one line in a box width px wide.
    int textRoom(int width) const;

    KitRowSize rowSize = KitRowSize::Small;   // resolved: Small, Medium or Large
    int indicatorSide = 24;
    int indicatorLeft = 8;   // the indicator stands centred in the touch square

protected:
    // A touch anywhere on the box (indicator, caption or the room around
    // them) toggles it: a finger that lands beside the small indicator
    // still means this box.
    bool hitButton(const QPoint& pos) const override;
};
