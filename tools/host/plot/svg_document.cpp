/*
 * Builds an SVG document as text, in three strings that only grow: style rules, definitions and
 * the body. Each drawing call appends a finished element to the body at once, so a later shape is
 * painted over an earlier one, and str() puts the three strings together behind the header and
 * title. A depth counter shared by the drawing calls sets the indentation, so each begin_group
 * needs its end_group before str() is called.
 */
#include "plot/svg_document.h"

#include <charconv>
#include <cmath>

#include "common/escape.h"

namespace speclight::host {

SvgDocument::SvgDocument(double width, double height, const std::string& title,
                         const std::string& id_prefix)
    : width_(width), height_(height), title_(title), id_prefix_(id_prefix) {}

std::string SvgDocument::number(double value) {
    // Two decimals are a hundredth of a pixel; a non-finite value (a spectrum that holds
    // NaN) is drawn at 0 rather than making the document invalid.
    if (!std::isfinite(value)) value = 0.0;
    char buffer[64];
    // to_chars takes no account of the locale, so the decimal mark is a point even where the
    // system writes a comma.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    // The fixed format puts a point before the two decimals, so stripping zeros stops there and
    // keeps those of the integer part: 12.50 becomes 12.5, and 100.00 becomes "100." and then 100.
    std::string text(buffer, result.ptr);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // A small negative such as -0.004 is rounded to -0.00 and trimmed to "-0"; it is written as
    // plain 0.
    return text == "-0" ? "0" : text;
}

// Returns the attribute with its leading space, or nothing for an empty value, so callers can
// chain optional attributes without testing them. Only the value is escaped; the name goes in as
// given.
std::string SvgDocument::attribute(const char* name, const std::string& value) {
    return value.empty() ? std::string()
                         : std::string(" ") + name + "=\"" + xml_escaped(value) + "\"";
}

std::string SvgDocument::points_text(const std::vector<Point>& points) {
    std::string text;
    for (const Point& p : points) {
        if (!text.empty()) text += ' ';
        text += number(p.x) + "," + number(p.y);
    }
    return text;
}

// An empty id must not reach the prefix: with a prefix set, every unnamed element would otherwise
// carry that same prefix as its id.
std::string SvgDocument::id_attribute(const std::string& id) const {
    return id.empty() ? std::string() : attribute("id", id_prefix_ + id);
}

// The rules are appended unescaped and without a separator, so the caller ends them with a
// newline.
void SvgDocument::add_style(const std::string& css) {
    style_ += css;
}

void SvgDocument::add_clip_rect(const std::string& id, double x, double y, double width,
                                double height) {
    // Definitions are kept apart from the body because str() writes them first; a clip may
    // therefore be added before or after the group that names it.
    defs_ += "    <clipPath" + id_attribute(id) + "><rect x=\"" + number(x) + "\" y=\"" +
             number(y) + "\" width=\"" + number(width) + "\" height=\"" + number(height) +
             "\"/></clipPath>\n";
}

void SvgDocument::begin_group(const std::string& id, const std::string& css_class,
                              const std::string& clip) {
    // The clip reference takes the same prefix as the id that add_clip_rect wrote; if the two
    // differed, the reference would find no clip.
    body_ +=
        std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<g" + id_attribute(id) +
        attribute("class", css_class) +
        (clip.empty() ? std::string() : attribute("clip-path", "url(#" + id_prefix_ + clip + ")")) +
        ">\n";
    ++depth_;
}

void SvgDocument::end_group() {
    // Lowered before writing, so that the closing tag lines up with its opening one. A group must
    // be open: the indentation is cast to an unsigned size, which a negative depth would make
    // huge.
    --depth_;
    body_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "</g>\n";
}

void SvgDocument::line(double x1, double y1, double x2, double y2, const std::string& css_class) {
    body_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<line x1=\"" + number(x1) +
             "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) + "\"" +
             attribute("class", css_class) + "/>\n";
}

void SvgDocument::rect(double x, double y, double width, double height,
                       const std::string& css_class, const std::string& id) {
    body_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<rect" + id_attribute(id) +
             " x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
             "\" height=\"" + number(height) + "\"" + attribute("class", css_class) + "/>\n";
}

// SVG fills an open polyline with black by default, so a curve's class needs `fill: none`.
void SvgDocument::polyline(const std::vector<Point>& points, const std::string& css_class,
                           const std::string& id) {
    body_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<polyline" +
             id_attribute(id) + attribute("class", css_class) + " points=\"" + points_text(points) +
             "\"/>\n";
}

void SvgDocument::polygon(const std::vector<Point>& points, const std::string& css_class,
                          const std::string& id) {
    body_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<polygon" +
             id_attribute(id) + attribute("class", css_class) + " points=\"" + points_text(points) +
             "\"/>\n";
}

void SvgDocument::circle(double cx, double cy, double r, const std::string& css_class,
                         const std::string& id) {
    body_ += std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<circle" + id_attribute(id) +
             " cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" r=\"" + number(r) + "\"" +
             attribute("class", css_class) + "/>\n";
}

void SvgDocument::text(double x, double y, const std::string& text, const std::string& css_class,
                       const char* anchor, double rotate, const std::string& id) {
    std::string element = std::string(static_cast<std::size_t>(depth_) * 2, ' ') + "<text" +
                          id_attribute(id) + " x=\"" + number(x) + "\" y=\"" + number(y) + "\"" +
                          attribute("class", css_class);
    if (std::string(anchor) != "start") element += attribute("text-anchor", anchor);
    if (rotate != 0.0) {
        // The pivot is the text's own position; without it SVG would turn the text about the
        // origin and move it away.
        element +=
            " transform=\"rotate(" + number(rotate) + " " + number(x) + " " + number(y) + ")\"";
    }
    body_ += element + ">" + xml_escaped(text) + "</text>\n";
}

std::string SvgDocument::str() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox repeats the width and height, so one unit of a coordinate is one pixel at the
    // natural size.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(width_) +
           "\" height=\"" + number(height_) + "\" viewBox=\"0 0 " + number(width_) + " " +
           number(height_) + "\">\n";
    out += "  <title>" + xml_escaped(title_) + "</title>\n";
    out += "  <style>\n" + style_ + "  </style>\n";
    if (!defs_.empty()) out += "  <defs>\n" + defs_ + "  </defs>\n";
    out += body_;
    out += "</svg>\n";
    return out;
}

}  // namespace speclight::host
