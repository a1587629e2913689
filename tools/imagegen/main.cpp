// orb-imagegen: draws the client's interface images with QPainter and writes them as PNG files.
//
//   orb-imagegen <folder>      (normally data/image of the source tree)
//
// Every picture the client loads by name is drawn here from code, so we own all of them and can redraw the
// whole set after a colour change. The output is the same bytes on every run, and the installed fonts
// cannot change it: the lettering on the logo and the button is our own stroked glyph set.

#include <QColor>
#include <QConicalGradient>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------------
// Palette

namespace colour {
const QColor brand(0x2F6FEB);     // the product blue
const QColor brandDark(0x2358C4); // pressed button, button shade
const QColor brandLight(0x4C87F6);
const QColor ink(0x1E2A44);    // wordmark, orbit ring
const QColor accent(0xFF8A3D); // the small moon on the orbit
const QColor white(0xFFFFFF);

const QColor online(0x2EB85C);
const QColor idle(0xF2B200);
const QColor busy(0xE5484D);
const QColor meeting(0x8B5CF6);
const QColor meal(0xF06A1E);
const QColor phone(0x2D8CEB);
const QColor out(0x8E96A0);
const QColor pcOff(0x474E59);
const QColor loggedOut(0xA8AEB6);

const QColor folderBack(0xE3A13A);
const QColor folderFront(0xF8C65E);
const QColor userFolderBack(0x3F7FD6);
const QColor userFolderFront(0x78AEF0);
const QColor paper(0xFFFFFF);
const QColor paperEdge(0x98A2AE);
const QColor paperFold(0xDCE3EA);
const QColor paperLines(0xC3CBD5);
const QColor spinnerTrack(0xDDE4EE);
const QColor star(0xFFC53D);
const QColor starEdge(0xDF9F00);
const QColor suitcase(0xC9853F);
const QColor suitcaseStrap(0x8A5526);

const QColor bubbleOwn(0xDCEBFF);
const QColor bubbleOwnEdge(0xA8C6F0);
const QColor bubbleOther(0xF2F4F7);
const QColor bubbleOtherEdge(0xD3D9E0);
} // namespace colour

QPen roundPen(const QColor& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPointF polar(QPointF centre, qreal radius, qreal degrees)
{
    // Screen convention: 0 degrees to the right, 90 degrees up.
    const qreal a = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

// ---------------------------------------------------------------------------------------------------------
// Lettering
//
// A small monoline alphabet, only the letters we need. Each glyph is a centre line in em units with the
// baseline at y = 0, the x-height at y = -1, capitals at -1.4 and ascenders at -1.45; it is stroked with
// round caps. Bowls are true circles, which gives the geometric look of the wordmark.

struct Glyph
{
    qreal advance = 0.6;
    QPainterPath path;
    std::vector<QPointF> dots; // the i's tittle
};

Glyph makeGlyph(QChar ch)
{
    Glyph g;
    QPainterPath& p = g.path;
    const QRectF bowl(0, -1, 1, 1);
    const QRectF arch(0, -1, 0.9, 0.9);
    switch (ch.unicode()) {
    case 'L':
        p.moveTo(0, -1.4);
        p.lineTo(0, 0);
        p.lineTo(0.78, 0);
        g.advance = 0.78;
        break;
    case 'O':
        p.addEllipse(QRectF(0, -1.4, 1.4, 1.4));
        g.advance = 1.4;
        break;
    case 'T':
        p.moveTo(0, -1.4);
        p.lineTo(1.1, -1.4);
        p.moveTo(0.55, -1.4);
        p.lineTo(0.55, 0);
        g.advance = 1.1;
        break;
    case 'a':
        p.addEllipse(bowl);
        p.moveTo(1, -1);
        p.lineTo(1, 0);
        g.advance = 1;
        break;
    case 'b':
        p.moveTo(0, -1.45);
        p.lineTo(0, 0);
        p.addEllipse(bowl);
        g.advance = 1;
        break;
    case 'e':
        // bar first, then round the bowl counter-clockwise and stop short of the bar: the open 'e'
        p.moveTo(0, -0.5);
        p.lineTo(1, -0.5);
        p.arcTo(bowl, 0, 315);
        g.advance = 1;
        break;
    case 'g':
        p.addEllipse(bowl);
        p.moveTo(1, -1);
        p.lineTo(1, 0.05);
        p.arcTo(QRectF(0.1, -0.4, 0.9, 0.9), 0, -150);
        g.advance = 1;
        break;
    case 'i':
        p.moveTo(0, -1);
        p.lineTo(0, 0);
        g.dots.push_back({0, -1.42});
        g.advance = 0;
        break;
    case 'k':
        p.moveTo(0, -1.45);
        p.lineTo(0, 0);
        p.moveTo(0.76, -1);
        p.lineTo(0.02, -0.36);
        p.moveTo(0.3, -0.6);
        p.lineTo(0.8, 0);
        g.advance = 0.8;
        break;
    case 'l':
        p.moveTo(0, -1.45);
        p.lineTo(0, 0);
        g.advance = 0;
        break;
    case 'n':
        p.moveTo(0, -1);
        p.lineTo(0, 0);
        p.moveTo(0, -0.55);
        p.arcTo(arch, 180, -180);
        p.lineTo(0.9, 0);
        g.advance = 0.9;
        break;
    case 'o':
        p.addEllipse(bowl);
        g.advance = 1;
        break;
    case 'r':
        p.moveTo(0, -1);
        p.lineTo(0, 0);
        p.moveTo(0, -0.55);
        p.arcTo(arch, 180, -115);
        g.advance = 0.62;
        break;
    case ' ':
        g.advance = 0; // the two gaps either side already make a word space
        break;
    default:
        break; // not in our alphabet: leave a gap rather than guess
    }
    return g;
}

// Pairs that need to sit closer than the plain spacing.
qreal kerning(QChar left, QChar right)
{
    if (left == u'T' && (right == u'a' || right == u'o' || right == u'e'))
        return -0.28;
    return 0;
}

struct LetterStyle
{
    qreal em = 10;         // pixels per em
    qreal weight = 0.22;   // stroke width in em
    qreal tracking = 0.34; // space between glyphs in em, stroke edge to stroke edge
};

struct TextRun
{
    QString text;
    QColor colour;
};

// Calls visit(glyph, x, colour) for every glyph, x being its origin in em units, and returns the total width
// in em from the outer edge of the first stroke to the outer edge of the last.
qreal layOut(const std::vector<TextRun>& runs, const LetterStyle& style,
             const std::function<void(const Glyph&, qreal, const QColor&)>& visit)
{
    qreal x = style.weight / 2;
    QChar previous;
    bool first = true;
    for (const TextRun& run : runs) {
        for (QChar ch : run.text) {
            if (!first)
                x += style.weight + style.tracking + kerning(previous, ch);
            const Glyph g = makeGlyph(ch);
            if (visit)
                visit(g, x, run.colour);
            x += g.advance;
            previous = ch;
            first = false;
        }
    }
    return x + style.weight / 2;
}

qreal textWidthEm(const std::vector<TextRun>& runs, const LetterStyle& style)
{
    return layOut(runs, style, {});
}

void drawText(QPainter& p, QPointF baselineLeft, const std::vector<TextRun>& runs, const LetterStyle& style)
{
    p.save();
    p.translate(baselineLeft);
    p.scale(style.em, style.em);
    layOut(runs, style, [&](const Glyph& g, qreal x, const QColor& c) {
        p.setPen(roundPen(c, style.weight));
        p.setBrush(Qt::NoBrush);
        p.drawPath(g.path.translated(x, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (const QPointF& dot : g.dots)
            p.drawEllipse(dot + QPointF(x, 0), style.weight * 0.62, style.weight * 0.62);
    });
    p.restore();
}

// ---------------------------------------------------------------------------------------------------------
// Status icons
//
// A coloured disk with a white sign. The large set sits on the status button and in the status menu, the
// small set in the directory tree and the chat member list. Colour tells the states apart at a glance, the
// sign tells them apart for colour-blind users.

enum class Status
{
    Online,
    Idle,
    Busy,
    Meeting,
    Meal,
    Phone,
    Out,
    PcOff
};

QColor statusColour(Status s)
{
    switch (s) {
    case Status::Online:
        return colour::online;
    case Status::Idle:
        return colour::idle;
    case Status::Busy:
        return colour::busy;
    case Status::Meeting:
        return colour::meeting;
    case Status::Meal:
        return colour::meal;
    case Status::Phone:
        return colour::phone;
    case Status::Out:
        return colour::out;
    case Status::PcOff:
        return colour::pcOff;
    }
    return colour::out;
}

void drawPerson(QPainter& p, QPointF head, qreal headRadius)
{
    // head and a half-ellipse of shoulders under it
    QPainterPath body;
    const QRectF shoulders(head.x() - headRadius * 1.9, head.y() + headRadius * 1.35, headRadius * 3.8,
                           headRadius * 4.0);
    body.moveTo(shoulders.left(), shoulders.center().y());
    body.arcTo(shoulders, 180, -180);
    body.closeSubpath();
    body.addEllipse(head, headRadius, headRadius);
    p.drawPath(body);
}

void drawStatusSign(QPainter& p, QPointF c, qreal r, Status s)
{
    const qreal w = std::max(1.3, r * 0.21);
    p.setPen(roundPen(colour::white, w));
    p.setBrush(Qt::NoBrush);
    switch (s) {
    case Status::Online: // a tick
        p.drawPolyline(QPolygonF{{c.x() - 0.45 * r, c.y() + 0.02 * r},
                                 {c.x() - 0.12 * r, c.y() + 0.34 * r},
                                 {c.x() + 0.46 * r, c.y() - 0.30 * r}});
        break;
    case Status::Idle: // a clock: away for a while. The small icon has room for the hands only.
        if (r >= 8) {
            p.setPen(QPen(colour::white, 1.1));
            p.drawEllipse(c, 0.68 * r, 0.68 * r);
            p.setPen(roundPen(colour::white, w));
            p.drawPolyline(QPolygonF{{c.x(), c.y() - 0.42 * r}, c, {c.x() + 0.30 * r, c.y() + 0.16 * r}});
        } else {
            p.drawPolyline(QPolygonF{{c.x(), c.y() - 0.56 * r}, c, {c.x() + 0.40 * r, c.y() + 0.22 * r}});
        }
        break;
    case Status::Busy: // no entry
        p.setPen(QPen(colour::white, std::max(1.6, r * 0.3), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - 0.5 * r, c.y()), QPointF(c.x() + 0.5 * r, c.y()));
        break;
    case Status::Meeting: { // two people, the front one outlined so it stands out from the one behind
        QPainterPath disk;
        disk.addEllipse(c, r, r);
        p.save();
        p.setClipPath(disk);
        p.setPen(Qt::NoPen);
        p.setBrush(colour::white);
        drawPerson(p, {c.x() + 0.30 * r, c.y() - 0.30 * r}, 0.23 * r);
        p.setPen(QPen(statusColour(s), std::max(1.0, 0.14 * r)));
        drawPerson(p, {c.x() - 0.22 * r, c.y() - 0.14 * r}, 0.26 * r);
        p.restore();
        break;
    }
    case Status::Meal: { // fork and knife
        const qreal fork = c.x() - 0.27 * r;
        const qreal knife = c.x() + 0.27 * r;
        const qreal top = c.y() - 0.55 * r;
        const qreal bottom = c.y() + 0.58 * r;
        p.setPen(roundPen(colour::white, w * 0.85));
        p.drawLine(QPointF(fork, top), QPointF(fork, bottom));
        QPainterPath tines;
        tines.moveTo(fork - 0.19 * r, top);
        tines.lineTo(fork - 0.19 * r, c.y() - 0.18 * r);
        tines.quadTo(fork - 0.19 * r, c.y() - 0.02 * r, fork, c.y() - 0.02 * r);
        tines.quadTo(fork + 0.19 * r, c.y() - 0.02 * r, fork + 0.19 * r, c.y() - 0.18 * r);
        tines.lineTo(fork + 0.19 * r, top);
        p.drawPath(tines);
        p.drawLine(QPointF(knife, c.y()), QPointF(knife, bottom));
        QPainterPath blade;
        blade.moveTo(knife - 0.05 * r, top - 0.04 * r);
        blade.quadTo(knife + 0.26 * r, top + 0.12 * r, knife + 0.2 * r, c.y() + 0.05 * r);
        blade.lineTo(knife - 0.05 * r, c.y() + 0.05 * r);
        blade.closeSubpath();
        p.setPen(roundPen(colour::white, 0.6 * w));
        p.setBrush(colour::white);
        p.drawPath(blade);
        break;
    }
    case Status::Phone: {
        // A handset drawn upright (ear piece on top, grip bowed to the left), then tipped 45 degrees so the
        // ear piece sits top left and the mouth piece bottom right, the way everyone draws a phone.
        p.save();
        p.translate(c);
        p.rotate(-45);
        p.scale(r, r);
        QPainterPath grip;
        grip.moveTo(0.02, -0.5);
        grip.quadTo(-0.52, 0, 0.02, 0.5);
        p.setPen(QPen(colour::white, 0.27, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(grip);
        p.setPen(Qt::NoPen);
        p.setBrush(colour::white);
        p.drawRoundedRect(QRectF(-0.12, -0.72, 0.48, 0.3), 0.12, 0.12);
        p.drawRoundedRect(QRectF(-0.12, 0.42, 0.48, 0.3), 0.12, 0.12);
        p.restore();
        break;
    }
    case Status::Out: // an arrow leaving to the right
        p.drawLine(QPointF(c.x() - 0.48 * r, c.y()), QPointF(c.x() + 0.46 * r, c.y()));
        p.drawPolyline(QPolygonF{{c.x() + 0.08 * r, c.y() - 0.38 * r},
                                 {c.x() + 0.46 * r, c.y()},
                                 {c.x() + 0.08 * r, c.y() + 0.38 * r}});
        break;
    case Status::PcOff: { // the power sign
        const qreal ring = 0.47 * r;
        p.drawArc(QRectF(c.x() - ring, c.y() - ring + 0.06 * r, 2 * ring, 2 * ring), 125 * 16, 290 * 16);
        p.drawLine(QPointF(c.x(), c.y() - 0.62 * r), QPointF(c.x(), c.y() - 0.05 * r));
        break;
    }
    }
}

void drawStatusDisk(QPainter& p, QPointF c, qreal r, const QColor& fill)
{
    // A rim a shade darker keeps light colours (idle) readable on the white and grey rows.
    p.setPen(QPen(fill.darker(118), 1.0));
    p.setBrush(fill);
    p.drawEllipse(c, r - 0.5, r - 0.5);
}

// withSign: the small online icon is a plain dot; every other icon carries its sign.
void drawStatus(QPainter& p, QSizeF size, Status s, bool withSign)
{
    const QPointF c(size.width() / 2, size.height() / 2);
    const qreal r = size.width() / 2 - 1;
    drawStatusDisk(p, c, r, statusColour(s));
    if (withSign)
        drawStatusSign(p, c, r, s);
}

void drawLoggedOut(QPainter& p, QSizeF size)
{
    const QPointF c(size.width() / 2, size.height() / 2);
    const qreal width = 1.7;
    const qreal r = size.width() / 2 - 1 - width / 2;
    p.setPen(QPen(colour::loggedOut, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
}

// Drawn over the status icon at the same place, so it keeps to the bottom-right corner and stays clear of
// the disk's middle. The white halo separates it from whatever colour lies beneath.
void drawMobileMark(QPainter& p, QSizeF size)
{
    const qreal w = 4.6;
    const qreal h = 7.4;
    const QRectF body(size.width() - w - 0.8, size.height() - h - 0.8, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::white);
    p.drawRoundedRect(body.adjusted(-0.8, -0.8, 0.8, 0.8), 1.8, 1.8);
    p.setBrush(colour::ink);
    p.drawRoundedRect(body, 1.1, 1.1);
    p.setBrush(QColor(0x9CCBFF));
    p.drawRect(body.adjusted(0.9, 1.0, -0.9, -1.9));
}

// ---------------------------------------------------------------------------------------------------------
// Tree icons (16 x 16)

void drawStar(QPainter& p, QSizeF size)
{
    const QPointF c(size.width() / 2, size.height() / 2 + 0.6);
    const qreal outer = size.width() / 2 - 0.6;
    const qreal inner = outer * 0.45;
    QPolygonF star;
    for (int i = 0; i < 10; ++i)
        star << polar(c, i % 2 == 0 ? outer : inner, 90 + i * 36);
    p.setPen(roundPen(colour::starEdge, 1.0));
    p.setBrush(colour::star);
    p.drawPolygon(star);
}

void drawFolder(QPainter& p, bool expanded, const QColor& back, const QColor& front, bool withPerson)
{
    // back panel with its tab
    QPainterPath rear;
    rear.moveTo(1.5, 3.0);
    rear.lineTo(5.8, 3.0);
    rear.lineTo(7.3, 4.5);
    rear.lineTo(14.5, 4.5);
    rear.lineTo(14.5, 13.5);
    rear.lineTo(1.5, 13.5);
    rear.closeSubpath();
    p.setPen(roundPen(back.darker(115), 1.0));
    p.setBrush(back);
    p.drawPath(rear);

    QPainterPath flap;
    if (expanded) {
        // a sheet of paper inside, and the front flap tipped forward
        p.setPen(Qt::NoPen);
        p.setBrush(colour::paper);
        p.drawRect(QRectF(3.5, 5.5, 9.5, 4.0));
        flap.moveTo(4.0, 8.0);
        flap.lineTo(15.0, 8.0);
        flap.lineTo(13.0, 13.5);
        flap.lineTo(1.5, 13.5);
        flap.closeSubpath();
    } else {
        flap.addRoundedRect(QRectF(1.5, 6.0, 13.0, 7.5), 1.0, 1.0);
    }
    p.setPen(roundPen(front.darker(118), 1.0));
    p.setBrush(front);
    p.drawPath(flap);

    if (withPerson) {
        p.save();
        p.setClipPath(flap);
        p.setPen(Qt::NoPen);
        p.setBrush(colour::white);
        drawPerson(p, expanded ? QPointF(8.4, 10.0) : QPointF(8.0, 8.9), expanded ? 1.2 : 1.35);
        p.restore();
    }
}

void drawSuitcase(QPainter& p, QSizeF)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(colour::suitcaseStrap, 1.4));
    p.drawRoundedRect(QRectF(5.3, 2.3, 5.4, 4.5), 1.4, 1.4); // handle; its lower half hides behind the body
    const QRectF body(1.5, 5.5, 13.0, 9.0);
    p.setPen(roundPen(colour::suitcase.darker(125), 1.0));
    p.setBrush(colour::suitcase);
    p.drawRoundedRect(body, 1.8, 1.8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::suitcaseStrap);
    p.drawRect(QRectF(4.1, 6.0, 1.4, 8.0));
    p.drawRect(QRectF(10.5, 6.0, 1.4, 8.0));
}

// ---------------------------------------------------------------------------------------------------------
// File-type icons

void drawDocument(QPainter& p, QSizeF)
{
    const qreal left = 6.5, right = 26.5, top = 2.5, bottom = 29.5, fold = 7.0;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    p.setPen(QPen(colour::paperEdge, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(colour::paper);
    p.drawPath(page);

    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    corner.closeSubpath();
    p.setBrush(colour::paperFold);
    p.drawPath(corner);

    // a few lines of "text"
    p.setPen(Qt::NoPen);
    p.setBrush(colour::paperLines);
    const qreal lineRight[] = {22.5, 22.5, 22.5, 17.5};
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(10.5, 13.0 + i * 3.6, lineRight[i] - 10.5, 1.6), 0.8, 0.8);
}

// ---------------------------------------------------------------------------------------------------------
// Login view

enum class ButtonState
{
    Normal,
    Hover,
    Pressed
};

void drawLoginButton(QPainter& p, QSizeF size, ButtonState state)
{
    const QRectF whole(0, 0, size.width(), size.height());
    const qreal radius = 7.0;
    const qreal shade = 2.0; // a darker lip along the bottom; pressing the button flattens it
    p.setPen(Qt::NoPen);
    qreal textDrop = 0;
    switch (state) {
    case ButtonState::Normal:
        p.setBrush(colour::brandDark);
        p.drawRoundedRect(whole, radius, radius);
        p.setBrush(colour::brand);
        p.drawRoundedRect(whole.adjusted(0, 0, 0, -shade), radius, radius);
        break;
    case ButtonState::Hover:
        p.setBrush(colour::brand);
        p.drawRoundedRect(whole, radius, radius);
        p.setBrush(colour::brandLight);
        p.drawRoundedRect(whole.adjusted(0, 0, 0, -shade), radius, radius);
        break;
    case ButtonState::Pressed:
        p.setBrush(colour::brandDark);
        p.drawRoundedRect(whole, radius, radius);
        // an inner shadow along the top edge reads as "pushed in"
        p.setBrush(QColor(0, 0, 0, 40));
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(whole, radius, radius);
        p.setClipPath(clip);
        p.drawRect(QRectF(0, 0, size.width(), 2.0));
        p.restore();
        textDrop = 1.0;
        break;
    }

    LetterStyle style;
    style.em = 8.6;
    style.weight = 0.23;
    style.tracking = 0.3;
    const std::vector<TextRun> label{{QStringLiteral("Login"), colour::white}};
    const qreal width = textWidthEm(label, style) * style.em;
    const qreal capHeight = 1.4 * style.em;
    const qreal faceHeight = size.height() - shade;
    const QPointF origin(std::round((size.width() - width) / 2),
                         std::round((faceHeight + capHeight) / 2) + textDrop);
    drawText(p, origin, label, style);
}

// The product logo: a speech bubble with an orbit ring round it (the orb in our name), and the wordmark.
void drawLogo(QPainter& p, QSizeF size)
{
    const QPointF c(39, size.height() / 2 - 1);
    const qreal bubbleRadius = 21;
    const qreal tilt = -22; // degrees
    const QRectF orbit(-34, -11.5, 68, 23);
    const qreal ringWidth = 3.2;

    QPainterPath bubble;
    bubble.addEllipse(c, bubbleRadius, bubbleRadius);
    QPainterPath tail;
    // the tail points down and right, where the tilted ring runs high and leaves it free
    tail.moveTo(c + QPointF(4, 18));
    tail.quadTo(c + QPointF(14, 24), c + QPointF(24, 27));
    tail.quadTo(c + QPointF(19, 20), c + QPointF(17, 9));
    tail.closeSubpath();
    bubble = bubble.united(tail);

    const auto inOrbitFrame = [&](const std::function<void()>& draw) {
        p.save();
        p.translate(c);
        p.rotate(tilt);
        draw();
        p.restore();
    };

    // far half of the ring, behind the bubble
    inOrbitFrame([&] {
        p.setPen(QPen(colour::ink, ringWidth, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(orbit, 0, 180 * 16);
    });

    p.setPen(Qt::NoPen);
    p.setBrush(colour::brand);
    p.drawPath(bubble);

    // three dots: somebody is typing
    p.setBrush(colour::white);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(c + QPointF(i * 8.0, -3.5), 2.6, 2.6);

    // near half of the ring, in front, with a clear gap cut into the bubble so it reads as passing in front
    inOrbitFrame([&] {
        p.setBrush(Qt::NoBrush);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, ringWidth + 3.4, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(orbit, 180 * 16, 180 * 16);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(colour::ink, ringWidth, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(orbit, 180 * 16, 180 * 16);
    });

    // a small moon riding the far half of the ring, clear of the bubble, with a gap cut round it
    inOrbitFrame([&] {
        QPainterPath probe;
        probe.arcMoveTo(orbit, 20);
        const QPointF moon = probe.currentPosition();
        p.setPen(Qt::NoPen);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        p.drawEllipse(moon, 6.6, 6.6);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(colour::accent);
        p.drawEllipse(moon, 4.8, 4.8);
    });

    // the wordmark fills the rest of the width
    const std::vector<TextRun> words{{QStringLiteral("Orbelin"), colour::ink},
                                     {QStringLiteral(" Talk"), colour::brand}};
    LetterStyle style;
    style.weight = 0.24;
    style.tracking = 0.30;
    const qreal left = 86;
    const qreal available = size.width() - left - 4;
    style.em = available / textWidthEm(words, style);
    const qreal capHeight = 1.4 * style.em;
    drawText(p, QPointF(left, c.y() + capHeight / 2), words, style);
}

// One frame of the login spinner: a faint track and an arc that fades towards its tail. Ten frames step the
// head by 36 degrees clockwise, so playing them in order gives one smooth turn.
void drawSpinnerFrame(QPainter& p, QSizeF size, int frame, int frames)
{
    const QPointF c(size.width() / 2, size.height() / 2);
    const qreal width = 2.4;
    const qreal r = size.width() / 2 - 1 - width / 2;
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour::spinnerTrack, width));
    p.drawEllipse(ring);

    const qreal head = 90.0 - 360.0 * frame / frames; // degrees, counter-clockwise from three o'clock
    const qreal sweep = 270;
    const qreal capRoom = 10; // the round cap pokes past the head; keep it opaque
    QConicalGradient fade(c, head - capRoom);
    QColor solid = colour::brand;
    QColor clear = colour::brand;
    clear.setAlpha(0);
    fade.setColorAt(0.0, solid);
    fade.setColorAt(capRoom / 360.0, solid);
    fade.setColorAt((capRoom + sweep) / 360.0, clear);
    fade.setColorAt(1.0, clear);
    p.setPen(QPen(QBrush(fade), width, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, qRound(head * 16), qRound(sweep * 16));
}

// ---------------------------------------------------------------------------------------------------------
// Talk-list marks

// A live-chat or guest room: a speech bubble with three dots on a blue disk (the row itself is yellow).
void drawLiveChat(QPainter& p, QSizeF size)
{
    const QPointF c(size.width() / 2, size.height() / 2);
    const qreal r = size.width() / 2 - 0.5;
    p.setPen(Qt::NoPen);
    p.setBrush(colour::brand);
    p.drawEllipse(c, r, r);
    QPainterPath bubble;
    const QRectF body(size.width() * 0.22, size.height() * 0.26, size.width() * 0.56, size.height() * 0.38);
    bubble.addRoundedRect(body, body.height() * 0.42, body.height() * 0.42);
    QPolygonF tail;
    tail << QPointF(body.left() + body.width() * 0.22, body.bottom() - 1)
         << QPointF(body.left() + body.width() * 0.16, body.bottom() + size.height() * 0.14)
         << QPointF(body.left() + body.width() * 0.46, body.bottom() - 1);
    bubble.addPolygon(tail);
    p.setBrush(colour::white);
    p.drawPath(bubble.simplified());
    p.setBrush(colour::brand);
    const qreal dot = size.width() * 0.045;
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(body.center().x() + i * size.width() * 0.13, body.center().y()), dot, dot);
}

// Drawn over a room's picture at the same place: a red dot in the top-right corner, with a white halo that
// keeps it apart from the photos.
void drawUnreadMark(QPainter& p, QSizeF size)
{
    const qreal r = size.width() * 0.15;
    const QPointF c(size.width() - r - 1.2, r + 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(colour::white);
    p.drawEllipse(c, r + 1.2, r + 1.2);
    p.setBrush(colour::busy);
    p.drawEllipse(c, r, r);
}

// A file on its way: two arrows, one up and one down.
void drawFileTransfer(QPainter& p, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const auto arrow = [&](qreal x, bool up, const QColor& c) {
        const qreal top = h * 0.14;
        const qreal bottom = h * 0.86;
        const qreal head = w * 0.16;
        p.setPen(roundPen(c, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(x, top + 1), QPointF(x, bottom - 1));
        const qreal tipY = up ? top : bottom;
        const qreal backY = up ? top + head : bottom - head;
        QPolygonF tip;
        tip << QPointF(x - head, backY) << QPointF(x, tipY) << QPointF(x + head, backY);
        p.drawPolyline(tip);
    };
    arrow(w * 0.34, true, colour::brand);
    arrow(w * 0.66, false, colour::online);
}

// ---------------------------------------------------------------------------------------------------------
// The popup notice

// A rounded card: a pale blue title strip 24 pixels high with the product's bubble at its left, a fine line
// under it, and a white body for the texts. The corners outside the rounding stay transparent, so the
// window takes the card's shape. The title goes from x 100 on the strip, the texts below it.
void drawNotifierSkin(QPainter& p, QSizeF size)
{
    const QRectF card(0.5, 0.5, size.width() - 1, size.height() - 1);
    const qreal radius = 9;
    const qreal strip = 24;
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);

    p.save();
    p.setClipPath(shape);
    QLinearGradient body(0, strip, 0, size.height());
    body.setColorAt(0, colour::white);
    body.setColorAt(1, QColor(0xF3F6FB));
    p.fillRect(QRectF(0, 0, size.width(), size.height()), body);
    QLinearGradient title(0, 0, 0, strip);
    title.setColorAt(0, QColor(0xE8F1FF));
    title.setColorAt(1, colour::bubbleOwn);
    p.fillRect(QRectF(0, 0, size.width(), strip), title);
    p.fillRect(QRectF(0, strip - 1, size.width(), 1), colour::bubbleOwnEdge);
    p.fillRect(QRectF(0, 0, size.width(), 2), colour::brand);
    p.restore();

    p.setPen(QPen(colour::bubbleOwnEdge, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // The bubble mark: a small blue speech bubble with the orange moon beside it.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(12, 4.5, 20, 13), 5, 5);
    QPolygonF tail;
    tail << QPointF(16, 16) << QPointF(14, 21) << QPointF(21, 16.5);
    QPainterPath tailPath;
    tailPath.addPolygon(tail);
    tailPath.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour::brand);
    p.drawPath(bubble.united(tailPath));
    p.setBrush(colour::white);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(17 + 5 * i, 11), 1.4, 1.4);
    p.setBrush(colour::accent);
    p.drawEllipse(QPointF(36, 6), 2.6, 2.6);
}

// ---------------------------------------------------------------------------------------------------------
// The table of images

using DrawFn = std::function<void(QPainter&, QSizeF)>;

// ---------------------------------------------------------------------------------------------------------
// Call window

// The call window's background, 300 by 300: a soft blue sky fading to white, a band of faint rings
// around the place of the photo (top middle) like a sound spreading out, and a pale floor for the buttons.
void drawCallBackground(QPainter& p, QSizeF size)
{
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xE6EFFC));
    sky.setColorAt(0.55, colour::white);
    sky.setColorAt(1, QColor(0xF1F4F8));
    p.fillRect(QRectF(QPointF(0, 0), size), sky);
    const QPointF centre(size.width() / 2, 68);
    p.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < 4; ++ring) {
        QColor c = colour::brand;
        c.setAlphaF(0.10 - ring * 0.02);
        p.setPen(QPen(c, 2.0));
        const qreal r = 60 + ring * 18;
        p.drawEllipse(centre, r, r);
    }
    p.fillRect(QRectF(0, size.height() - 52, size.width(), 1), QColor(0xD9E1EB));
    p.fillRect(QRectF(0, 0, size.width(), 3), colour::brand);
}

// The picture of someone without a photo, 96 by 96: a head and shoulders in grey blue on a pale round.
void drawCallPerson(QPainter& p, QSizeF size)
{
    const qreal w = size.width();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8EDF3));
    p.drawEllipse(QRectF(1, 1, w - 2, w - 2));
    QPainterPath clip;
    clip.addEllipse(QRectF(1, 1, w - 2, w - 2));
    p.save();
    p.setClipPath(clip);
    p.setBrush(QColor(0x9FAEC0));
    p.drawEllipse(QRectF(w * 0.33, w * 0.18, w * 0.34, w * 0.34));
    p.drawEllipse(QRectF(w * 0.16, w * 0.58, w * 0.68, w * 0.62));
    p.restore();
    p.setPen(QPen(QColor(0xC9D3DF), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, w - 2, w - 2));
}

struct ImageJob
{
    QString folder; // below the output folder
    QString file;
    QSize size;
    DrawFn draw;
    // Besides the picture at `size`, copies drawn N times larger as "name@Nx.png" for
    // screens with more pixels and for places that show it larger.
    QList<int> scales = {};
};

// ---------------------------------------------------------------------------------------------------------
// Chat bubbles
//
// The transcript draws a bubble round a message from nine pieces: four corners drawn as they are, four
// edges and a centre stretched to the text. Each piece is cut from one bubble drawn at a sample size, placed
// exactly where the transcript puts the pieces round a 100 by 40 text, so overlapping pieces agree pixel for
// pixel. Edges and centre are cut from straight stretches and stretch without seams. Own messages sit on the
// right in blue with their tail at the bottom right; others' on the left in grey, tail at the bottom left.

constexpr qreal kSampleTextWidth = 100;
constexpr qreal kSampleTextHeight = 40;
constexpr qreal kOwnTextX = 20; // others' text starts at 37

QPainterPath bubbleShape(bool own)
{
    const qreal bottom = kSampleTextHeight + 16.5;
    QPainterPath body;
    QPolygonF tail;
    if (own) {
        const qreal left = kOwnTextX - 1.5;
        const qreal right = kOwnTextX + kSampleTextWidth + 0.5;
        body.addRoundedRect(QRectF(left, 0.5, right - left, bottom - 0.5), 6, 6);
        tail << QPointF(right, bottom - 6.5) << QPointF(right + 5, bottom) << QPointF(right - 7.5, bottom);
    } else {
        const qreal left = 35.5;
        const qreal right = 37 + kSampleTextWidth + 0.5;
        body.addRoundedRect(QRectF(left, 0.5, right - left, bottom - 0.5), 6, 6);
        tail << QPointF(left, bottom - 6.5) << QPointF(left - 7, bottom) << QPointF(left + 3.5, bottom);
    }
    QPainterPath shape;
    shape.addPolygon(tail);
    shape.closeSubpath();
    return body.united(shape);
}

DrawFn bubblePiece(bool own, QRectF crop)
{
    return [=](QPainter& p, QSizeF) {
        p.translate(-crop.topLeft());
        p.setPen(QPen(own ? colour::bubbleOwnEdge : colour::bubbleOtherEdge, 1.0));
        p.setBrush(own ? colour::bubbleOwn : colour::bubbleOther);
        p.drawPath(bubbleShape(own));
    };
}

void addBubbleJobs(std::vector<ImageJob>& jobs)
{
    // Pieces in the transcript's order: corner, top, corner; left, centre, right; corner, bottom, corner.
    // Where each lies round the sample text, and the part of it that goes into the file.
    const qreal tw = kSampleTextWidth;
    const qreal th = kSampleTextHeight;
    const qreal x = kOwnTextX;
    const QStringList ownNames = {"corner1-1.png",    "middle- top .png",   "corner1-2.png",
                                  "middle- left.png", "middle.png",         "middle- right.png",
                                  "corner2-1.png",    "middle- lower .png", "corner2-2.png"};
    const std::vector<QRectF> own = {
        {x - 6, 0, 12, 9},      {x + 40, 0, 4, 9},      {x - 6 + tw, 0, 12, 9},
        {x - 2, 20, 12, 4},     {x + 40, 20, 4, 4},     {x - 10 + tw, 20, 12, 4},
        {x - 6, 9 + th, 12, 9}, {x + 40, 9 + th, 4, 9}, {x - 6 + tw, 9 + th, 12, 9},
    };
    const QStringList otherNames = {"incorner1-1.png",   "inmiddle-top.png",   "incorner1-2.png",
                                    "inmiddle-left.png", "inmiddle.png",       "inmiddle-right.png",
                                    "incorner2-1.png",   "inmiddle-lower.png", "incorner2-2.png"};
    const std::vector<QRectF> other = {
        {31, 0, 12, 9},      {80, 0, 4, 9},      {tw + 31, 0, 12, 9},
        {35, 20, 12, 4},     {80, 20, 4, 4},     {tw + 27, 20, 12, 4},
        {27, 9 + th, 12, 9}, {80, 9 + th, 4, 9}, {tw + 31, 9 + th, 12, 9},
    };
    for (size_t i = 0; i < own.size(); ++i) {
        jobs.push_back({"chatview", ownNames[int(i)], own[i].size().toSize(), bubblePiece(true, own[i])});
        jobs.push_back(
            {"chatview", otherNames[int(i)], other[i].size().toSize(), bubblePiece(false, other[i])});
    }
}

// ---------------------------------------------------------------------------------------------------------
// Capture window and capture frame buttons
//
// A 22 by 22 tile with a pictogram; the caption is drawn by the button beside it. Resting: a white tile with
// an ink sign; under the mouse: a pale blue tile with a blue sign; pressed: the dark blue tile with a white
// sign, one pixel lower.

using SignFn = std::function<void(QPainter&, const QColor&)>;

// A picture's stem and the sign drawn on it.
struct Sign
{
    const char* stem;
    SignFn sign;
};
using StateSuffixes = std::vector<std::pair<const char*, ButtonState>>;

// The hover and pressed looks that tool tiles, tabs and their arrows share; at rest each
// keeps its own colours. The edge is left alone when none is given.
void applyStateColours(ButtonState state, QColor& fill, QColor& ink, QColor* edge = nullptr)
{
    if (state == ButtonState::Hover) {
        fill = QColor(0xE6EEFC);
        ink = colour::brand;
        if (edge)
            *edge = colour::brandLight;
    } else if (state == ButtonState::Pressed) {
        fill = colour::brandDark;
        ink = colour::white;
        if (edge)
            *edge = colour::brandDark;
    }
}

void drawToolTile(QPainter& p, QSizeF size, ButtonState state, const SignFn& sign)
{
    const QRectF tile(0.5, 0.5, size.width() - 1, size.height() - 1);
    QColor fill = colour::white;
    QColor edge = colour::paperLines;
    QColor ink = colour::ink;
    applyStateColours(state, fill, ink, &edge);
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 4, 4);
    p.save();
    if (state == ButtonState::Pressed)
        p.translate(0, 1);
    sign(p, ink);
    p.restore();
}

void signCamera(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 7, 14, 10), 2, 2);
    p.drawLine(QPointF(8, 7), QPointF(9.5, 5));
    p.drawLine(QPointF(9.5, 5), QPointF(12.5, 5));
    p.drawLine(QPointF(12.5, 5), QPointF(14, 7));
    p.drawEllipse(QPointF(11, 12), 2.8, 2.8);
}

void signDownload(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(11, 4.5), QPointF(11, 13));
    p.drawLine(QPointF(7, 9.5), QPointF(11, 13.5));
    p.drawLine(QPointF(15, 9.5), QPointF(11, 13.5));
    QPainterPath tray;
    tray.moveTo(5, 14);
    tray.lineTo(5, 17);
    tray.lineTo(17, 17);
    tray.lineTo(17, 14);
    p.drawPath(tray);
}

// A picture (hills and a sun) with an arrow leaving it: the picture goes out as a file.
void signSendPicture(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 6.5, 11, 10), 1.5, 1.5);
    QPainterPath hills;
    hills.moveTo(4.5, 15);
    hills.lineTo(8, 11);
    hills.lineTo(10.5, 13.5);
    hills.lineTo(12, 12);
    hills.lineTo(14, 14.5);
    p.drawPath(hills);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(11.5, 9.3), 1.1, 1.1);
    p.setPen(roundPen(ink, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(13.5, 8.5), QPointF(18.5, 3.5));
    p.drawLine(QPointF(14.5, 3.5), QPointF(18.5, 3.5));
    p.drawLine(QPointF(18.5, 3.5), QPointF(18.5, 7.5));
}

// An eraser lying at a slant over a line it has wiped.
void signEraser(QPainter& p, const QColor& ink)
{
    p.save();
    p.translate(11, 10);
    p.rotate(-40);
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-7, -3.5, 14, 7), 1.5, 1.5);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(-7, -3.5, 5, 7), 1.5, 1.5);
    p.restore();
    p.setPen(roundPen(ink, 1.3));
    p.drawLine(QPointF(9, 18), QPointF(18, 18));
}

// Four corner marks round a dot: "take this area".
void signFrameCorners(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.7));
    p.setBrush(Qt::NoBrush);
    const qreal a = 4.5;
    const qreal b = 17.5;
    const qreal l = 4;
    for (const QPointF& c : {QPointF(a, a), QPointF(b, a), QPointF(a, b), QPointF(b, b)}) {
        const qreal dx = c.x() < 11 ? l : -l;
        const qreal dy = c.y() < 11 ? l : -l;
        p.drawLine(c, c + QPointF(dx, 0));
        p.drawLine(c, c + QPointF(0, dy));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(11, 11), 2.2, 2.2);
}

void signCross(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.9));
    p.drawLine(QPointF(6.5, 6.5), QPointF(15.5, 15.5));
    p.drawLine(QPointF(15.5, 6.5), QPointF(6.5, 15.5));
}

// The 22-pixel tool tiles of a folder: every sign in every state.
void addToolTiles(std::vector<ImageJob>& jobs, const char* folder, const std::vector<Sign>& signs,
                  const StateSuffixes& states)
{
    for (const Sign& s : signs) {
        for (const auto& [suffix, state] : states) {
            const SignFn sign = s.sign;
            const ButtonState st = state;
            jobs.push_back({folder,
                            QString::fromLatin1(s.stem) + QString::fromLatin1(suffix),
                            {22, 22},
                            [=](QPainter& p, QSizeF z) { drawToolTile(p, z, st, sign); }});
        }
    }
}

void addCaptureJobs(std::vector<ImageJob>& jobs)
{
    const std::vector<Sign> signs = {
        {"capture", signCamera}, {"download", signDownload},       {"[save]capture", signSendPicture},
        {"clean", signEraser},   {"[s]capture", signFrameCorners}, {"[s]cancle", signCross},
    };
    addToolTiles(jobs, "captureview", signs,
                 {{"-off.png", ButtonState::Normal},
                  {"-cursor.png", ButtonState::Hover},
                  {"-in.png", ButtonState::Pressed}});
}

// ---------------------------------------------------------------------------------------------------------
// Groupware tabs and tool bar of the main pane
//
// Every pictogram is drawn in a 22 by 22 box with one ink, so the tabs and the tool buttons share them. The
// tool buttons are the capture window's tiles (resting "-on", under the mouse "-cursor"). A tab is 44 by 30
// with rounded top corners and the pictogram in its middle; the tab leaves its top-right corner free for
// the unread count that the pane draws over it.

void signMail(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 6, 15, 10.5), 1.5, 1.5);
    p.drawPolyline(QPolygonF{{4.2, 7}, {11, 12}, {17.8, 7}});
}

// A sheet with a round seal on its lower corner: signed off.
void signApproval(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath sheet;
    sheet.moveTo(10, 18);
    sheet.lineTo(4.5, 18);
    sheet.lineTo(4.5, 3.5);
    sheet.lineTo(15.5, 3.5);
    sheet.lineTo(15.5, 9);
    p.drawPath(sheet);
    p.drawLine(QPointF(7.5, 7.5), QPointF(12.5, 7.5));
    p.drawLine(QPointF(7.5, 10.5), QPointF(10.5, 10.5));
    p.drawEllipse(QPointF(15, 15), 3.8, 3.8);
    p.setPen(roundPen(ink, 1.4));
    p.drawPolyline(QPolygonF{{13.3, 15.1}, {14.6, 16.4}, {16.8, 13.7}});
}

// A clipboard with written lines: the work report.
void signReport(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5, 4.5, 12, 14), 1.5, 1.5);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(8.5, 3, 5, 3), 1, 1);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(8, 9.5 + 3 * i), QPointF(i == 2 ? 11.5 : 14, 9.5 + 3 * i));
}

// A paper plane: a short note on its way.
void signMemo(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF{{3.5, 10.5}, {18.5, 4}, {13.5, 18}});
    p.drawPolyline(QPolygonF{{18.5, 4}, {9.5, 12.5}, {9.5, 17}, {11.8, 14}});
}

// A list: two items ticked off, the third still in its open box.
void signTodo(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const qreal mid = 5.5 + 5.5 * i;
        if (i < 2)
            p.drawPolyline(QPolygonF{{3.5, mid}, {5.3, mid + 1.8}, {8.5, mid - 1.8}});
        else
            p.drawRect(QRectF(4, mid - 2, 4, 4));
        p.drawLine(QPointF(11, mid), QPointF(18.5, mid));
    }
}

// A sheet with a ring of two arrows round it: passed from hand to hand.
void signCircular(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8.5, 7.5, 5, 7));
    const QRectF ring(3.5, 3.5, 15, 15);
    p.drawArc(ring, 100 * 16, 150 * 16);
    p.drawArc(ring, 280 * 16, 150 * 16);
    // arrowheads at the ends that point clockwise
    const QPointF c = ring.center();
    for (qreal end : {100.0, 280.0}) {
        const QPointF tip = polar(c, 7.5, end);
        p.drawLine(tip, polar(tip, 3, end - 60));
        p.drawLine(tip, polar(tip, 3, end + 200));
    }
}

// A notice board on two legs with a pinned sheet.
void signBoard(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 4, 16, 11), 1.5, 1.5);
    p.drawLine(QPointF(6.5, 15), QPointF(5.5, 19));
    p.drawLine(QPointF(15.5, 15), QPointF(16.5, 19));
    p.drawRect(QRectF(7.5, 7.5, 7, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(11, 7.5), 1.4, 1.4);
}

// Four tiles: the groupware's start page with all its parts.
void signGroupware(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            p.drawRoundedRect(QRectF(4.5 + 7.5 * col, 4.5 + 7.5 * row, 5.5, 5.5), 1.5, 1.5);
}

void signCloud(QPainter& p, const QColor& ink)
{
    QPainterPath left;
    left.addEllipse(QPointF(8, 12.5), 4, 4);
    QPainterPath top;
    top.addEllipse(QPointF(12.5, 10), 5, 5);
    QPainterPath right;
    right.addEllipse(QPointF(16, 13.5), 3, 3);
    QPainterPath base;
    base.addRoundedRect(QRectF(4, 12.5, 15, 4), 2, 2);
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(left.united(top).united(right).united(base));
}

// A mobile phone with a speech bubble beside it.
void signSms(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 8, 14), 1.8, 1.8);
    p.drawLine(QPointF(7, 15.3), QPointF(9, 15.3));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(11, 3, 8, 6), 2, 2);
    p.setBrush(ink);
    p.drawPath(bubble);
    p.drawPolygon(QPolygonF{{13, 8.5}, {12.5, 11}, {15, 8.5}});
}

// A fax machine with a sheet coming out of it.
void signFax(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{7, 9}, {7, 3.5}, {15, 3.5}, {15, 9}});
    p.drawRoundedRect(QRectF(3.5, 9, 15, 9), 1.5, 1.5);
    p.drawLine(QPointF(9, 6.5), QPointF(13, 6.5));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(12 + 2.5 * i, 14.5), 0.9, 0.9);
    p.drawRoundedRect(QRectF(5.5, 12, 4, 3.5), 0.8, 0.8);
}

// A clock with an arrow coming to it (arrival) or leaving it (leaving).
void signClock(QPainter& p, const QColor& ink, bool arrival)
{
    const QPointF c(9, 9.5);
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 5.5, 5.5);
    p.drawPolyline(QPolygonF{{c.x(), c.y() - 3.1}, c, {c.x() + 2.2, c.y() + 1.3}});
    p.setPen(roundPen(ink, 1.7));
    const qreal y = 17.5;
    p.drawLine(QPointF(14.5, y), QPointF(20, y));
    if (arrival)
        p.drawPolyline(QPolygonF{{17, y - 2.5}, {14.5, y}, {17, y + 2.5}});
    else
        p.drawPolyline(QPolygonF{{17.5, y - 2.5}, {20, y}, {17.5, y + 2.5}});
}

// A square note with its corner turned up.
void signStickyNote(QPainter& p, const QColor& ink)
{
    QPainterPath note;
    note.moveTo(4, 4);
    note.lineTo(18, 4);
    note.lineTo(18, 13);
    note.lineTo(13, 18);
    note.lineTo(4, 18);
    note.closeSubpath();
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(note);
    p.drawPolyline(QPolygonF{{18, 13}, {13, 13}, {13, 18}});
    p.drawLine(QPointF(7, 8), QPointF(15, 8));
    p.drawLine(QPointF(7, 11), QPointF(11.5, 11));
}

// A person with a plus: someone from outside joins.
void signGuest(QPainter& p, const QColor& ink)
{
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9, 7.5), 3.2, 3.2);
    QPainterPath shoulders;
    shoulders.moveTo(3, 18);
    shoulders.cubicTo(3, 12.5, 15, 12.5, 15, 18);
    p.drawPath(shoulders);
    p.setPen(roundPen(ink, 1.7));
    p.drawLine(QPointF(17, 6), QPointF(17, 12));
    p.drawLine(QPointF(14, 9), QPointF(20, 9));
}

// A speech bubble with a clock's hands inside: what was said before.
void signTalkHistory(QPainter& p, const QColor& ink)
{
    QPainterPath bubble;
    bubble.addEllipse(QRectF(3, 3.5, 16, 13));
    QPainterPath tail;
    tail.addPolygon(QPolygonF{{6, 13.5}, {4, 19}, {10, 15.5}});
    tail.closeSubpath();
    p.setPen(roundPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bubble.united(tail));
    p.drawPolyline(QPolygonF{{11, 6.5}, {11, 10}, {13.8, 11.5}});
}

void drawGroupwareTab(QPainter& p, QSizeF size, ButtonState state, const SignFn& sign)
{
    QColor fill(0xF2F4F7);
    QColor edge(0xD3D9E0);
    QColor ink(0x3D4A63);
    applyStateColours(state, fill, ink, &edge);
    // Rounded at the top only: the bottom edge sits on the pane below.
    const qreal r = 5;
    const QRectF body(0.5, 0.5, size.width() - 1, size.height() - 0.5);
    QPainterPath tab;
    tab.moveTo(body.left(), body.bottom());
    tab.lineTo(body.left(), body.top() + r);
    tab.arcTo(QRectF(body.left(), body.top(), 2 * r, 2 * r), 180, -90);
    tab.lineTo(body.right() - r, body.top());
    tab.arcTo(QRectF(body.right() - 2 * r, body.top(), 2 * r, 2 * r), 90, -90);
    tab.lineTo(body.right(), body.bottom());
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawPath(tab);
    p.save();
    p.translate((size.width() - 22) / 2, (size.height() - 22) / 2 + (state == ButtonState::Pressed ? 1 : 0));
    sign(p, ink);
    p.restore();
}

// The tab row's scroll arrows: a chevron on a narrow strip in the tabs' colours.
void drawTabArrow(QPainter& p, QSizeF size, ButtonState state, bool left)
{
    QColor fill(0xF2F4F7);
    QColor ink(0x3D4A63);
    applyStateColours(state, fill, ink);
    p.setPen(QPen(QColor(0xD3D9E0), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    const QPointF c(size.width() / 2, size.height() / 2);
    const qreal dx = left ? -2 : 2; // the chevron points the way the row moves
    p.setPen(roundPen(ink, 1.8));
    p.drawPolyline(QPolygonF{{c.x() - dx, c.y() - 4.5}, {c.x() + dx, c.y()}, {c.x() - dx, c.y() + 4.5}});
}

void addGroupwareJobs(std::vector<ImageJob>& jobs)
{
    // Tabs, in the order the row shows them.
    const std::vector<Sign> tabs = {
        {"mail", signMail}, {"Approval", signApproval}, {"Work", signReport}, {"Whisper", signMemo},
        {"Todo", signTodo}, {"Circular", signCircular}, {"Board", signBoard},
    };
    const StateSuffixes tabStates = {
        {".png", ButtonState::Normal}, {"(put).png", ButtonState::Hover}, {"(in).png", ButtonState::Pressed}};
    for (const Sign& s : tabs) {
        for (const auto& [suffix, state] : tabStates) {
            const SignFn sign = s.sign;
            const ButtonState st = state;
            jobs.push_back({"groupware",
                            QString::fromLatin1(s.stem) + QString::fromLatin1(suffix),
                            {44, 30},
                            [=](QPainter& p, QSizeF z) { drawGroupwareTab(p, z, st, sign); }});
        }
    }
    for (const bool left : {true, false}) {
        for (const auto& [suffix, state] : tabStates) {
            const ButtonState st = state;
            jobs.push_back(
                {"groupware",
                 QString::fromLatin1(left ? "arrow-left" : "arrow-right") + QString::fromLatin1(suffix),
                 {14, 30},
                 [=](QPainter& p, QSizeF z) { drawTabArrow(p, z, st, left); }});
        }
    }

    // Tool buttons.
    const std::vector<Sign> tools = {
        {"group", signGroupware},
        {"cloud", signCloud},
        {"sms", signSms},
        {"fax", signFax},
        {"timein", [](QPainter& p, const QColor& ink) { signClock(p, ink, true); }},
        {"timeout", [](QPainter& p, const QColor& ink) { signClock(p, ink, false); }},
        {"todo", signTodo},
        {"memo", signMemo},
        {"note", signStickyNote},
        {"guest", signGuest},
        {"talk", signTalkHistory},
    };
    addToolTiles(jobs, "groupware", tools,
                 {{"-on.png", ButtonState::Normal}, {"-cursor.png", ButtonState::Hover}});
}

std::vector<ImageJob> imageTable()
{
    const QSize large(18, 18);
    const QSize small(14, 14);
    const QSize tree(16, 16);
    const QList<int> largeScales = {2, 3, 4, 6, 9};

    const auto status = [](Status s, bool sign) -> DrawFn {
        return [=](QPainter& p, QSizeF z) { drawStatus(p, z, s, sign); };
    };
    const auto folder = [](bool expanded, bool user) -> DrawFn {
        return [=](QPainter& p, QSizeF) {
            if (user)
                drawFolder(p, expanded, colour::userFolderBack, colour::userFolderFront, true);
            else
                drawFolder(p, expanded, colour::folderBack, colour::folderFront, false);
        };
    };
    const auto button = [](ButtonState st) -> DrawFn {
        return [=](QPainter& p, QSizeF z) { drawLoginButton(p, z, st); };
    };

    std::vector<ImageJob> jobs{
        // The own-status button shows these three times as large, on 2x screens six times.
        {"status", "ONLINE_L.png", large, status(Status::Online, true), largeScales},
        {"status", "IDLE_L.png", large, status(Status::Idle, true), largeScales},
        {"status", "BUSY_L.png", large, status(Status::Busy, true), largeScales},
        {"status", "MEETING_L.png", large, status(Status::Meeting, true), largeScales},
        {"status", "MEAL_L.png", large, status(Status::Meal, true), largeScales},
        {"status", "PHONE_L.png", large, status(Status::Phone, true), largeScales},
        {"status", "OUT_L.png", large, status(Status::Out, true), largeScales},
        {"status", "PCOFF_L.png", large, status(Status::PcOff, true), largeScales},

        // The own-status button while signed out or reconnecting: the empty ring.
        {"status", "LOGOUT_L.png", large, drawLoggedOut, largeScales},
        {"status", "LOGOUT_S.png", small, drawLoggedOut},
        {"status", "ONLINE_S.png", small, status(Status::Online, false)},
        {"status", "IDLE_S.png", small, status(Status::Idle, true)},
        {"status", "BUSY_S.png", small, status(Status::Busy, true)},
        {"status", "MEETING_S.png", small, status(Status::Meeting, true)},
        {"status", "MEAL_S.png", small, status(Status::Meal, true)},
        {"status", "PHONE_S.png", small, status(Status::Phone, true)},
        {"status", "OUT_S.png", small, status(Status::Out, true)},
        {"status", "PCOFF_S.png", small, status(Status::PcOff, true)},
        {"status", "MOBILE_S.png", small, drawMobileMark},

        {"status", "holiday_s.png", tree, drawSuitcase},
        {"status", "favorites.png", tree, drawStar},
        {"status", "folder-1.png", tree, folder(true, false)},
        {"status", "folder-2.png", tree, folder(false, false)},
        {"status", "userfolder-1.png", tree, folder(true, true)},
        {"status", "userfolder-2.png", tree, folder(false, true)},

        {"login_view", "rogo.png", {235, 82}, drawLogo},
        {"login_view", "login button.png", {200, 36}, button(ButtonState::Normal)},
        {"login_view", "login button(put).png", {200, 36}, button(ButtonState::Pressed)},
        {"login_view", "login button(in).png", {200, 36}, button(ButtonState::Hover)},

        {"ext", "default_file.png", {32, 32}, drawDocument},

        {"listtalkbox", "livecchat.png", {30, 30}, drawLiveChat},
        {"listtalkbox", "talk list-count.png", {30, 30}, drawUnreadMark},
        {"listtalkbox", "filetran.png", {24, 23}, drawFileTransfer},

        {"notifier", "taskbar_notifier.png", {250, 100}, drawNotifierSkin},

        {"voice_noti", "noti_background.png", {300, 300}, drawCallBackground},
        {"voice_noti", "one.png", {96, 96}, drawCallPerson},
    };

    const int frames = 10;
    for (int i = 0; i < frames; ++i) {
        const DrawFn frame = [=](QPainter& p, QSizeF z) { drawSpinnerFrame(p, z, i, frames); };
        jobs.push_back({"login_view", QStringLiteral("load-%1.png").arg(i + 1), {20, 20}, frame});
        // The transcript shows the same spinner while it loads older messages.
        jobs.push_back({"chatview", QStringLiteral("load-%1.png").arg(i + 1), {20, 20}, frame});
    }
    addBubbleJobs(jobs);
    addCaptureJobs(jobs);
    addGroupwareJobs(jobs);
    return jobs;
}

bool write(const ImageJob& job, const QDir& root, int scale)
{
    QImage image(job.size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The same drawing in finer pixels, not the small picture blown up.
        painter.scale(scale, scale);
        job.draw(painter, QSizeF(job.size));
    }

    QString file = job.file;
    if (scale != 1)
        file.insert(file.lastIndexOf(u'.'), QStringLiteral("@%1x").arg(scale));
    const QString relative = job.folder + u'/' + file;
    if (!root.mkpath(job.folder)) {
        std::fprintf(stderr, "orb-imagegen: cannot create %s\n", qPrintable(root.filePath(job.folder)));
        return false;
    }
    if (!image.convertToFormat(QImage::Format_ARGB32).save(root.filePath(relative), "PNG")) {
        std::fprintf(stderr, "orb-imagegen: cannot write %s\n", qPrintable(root.filePath(relative)));
        return false;
    }
    std::printf("%s\n", qPrintable(relative));
    return true;
}

bool render(const ImageJob& job, const QDir& root)
{
    bool ok = write(job, root, 1);
    for (int scale : job.scales)
        ok = write(job, root, scale) && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing needs no screen; this way the generator also runs on a build server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: orb-imagegen <output folder, normally data/image>\n");
        return 2;
    }

    const QDir root(args.at(1));
    int failures = 0;
    for (const ImageJob& job : imageTable()) {
        if (!render(job, root))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
