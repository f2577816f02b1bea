// Compiles the stroke font (content/font/glyphs.txt and layout.txt) into the three
// arrays of the font-atlas shader, written into its template at the marker line.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

#include "tools/common/read_file.h"
#include "tools/font-compiler/font.h"

namespace {

using toolcommon::readFile;

// Prints the message to standard error and gives main its exit code 1.
int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Compiles the stroke font into the font-atlas shader"};
  std::string glyphsPath, layoutPath, templatePath, outputPath;
  app.add_option("--glyphs", glyphsPath, "glyph strokes")->required();
  app.add_option("--layout", layoutPath, "which text stands in which atlas row and layer")->required();
  app.add_option("--template", templatePath, "shader text with the marker line")->required();
  app.add_option("--output", outputPath, "generated shader text")->required();
  // On bad arguments or a help request, this returns from main.
  CLI11_PARSE(app, argc, argv);

  std::string glyphText, layoutText, templateText;
  // Each input is read whole; a file that cannot be opened ends the run before any parsing.
  if (!readFile(glyphsPath, glyphText)) return fail(glyphsPath + ": error: cannot read");
  if (!readFile(layoutPath, layoutText)) return fail(layoutPath + ": error: cannot read");
  if (!readFile(templatePath, templateText)) return fail(templatePath + ": error: cannot read");

  font::GlyphSet glyphs;
  font::CellGrid cells;
  std::string error, shader;
  if (!font::parseGlyphs(glyphText, glyphsPath, glyphs, error)) return fail(error);
  // The layout is parsed against the glyphs already read, so a key missing from the glyph file
  // fails here.
  if (!font::parseLayout(layoutText, layoutPath, glyphs, cells, error)) return fail(error);
  // Cannot fail once the layout has checked every key.
  const auto atlas = font::compileAtlas(glyphs, cells);
  if (!font::fillTemplate(templateText, font::formatArrays(atlas), shader, error)) return fail(templatePath + ": error: " + error);

  // Binary mode, so the generated text keeps the '\n' line endings of the template and the arrays.
  std::ofstream out(outputPath, std::ios::binary);
  out << shader;
  // The stream state covers both a file that could not be opened and a failed write.
  if (!out) return fail(outputPath + ": error: cannot write");
  return 0;
}
