// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

%code requires {
#include "mapcsscondition.h"
#include "mapcssdeclaration.h"
#include "mapcssrule.h"
#include "mapcssselector.h"

#include <vector>

namespace Vantrel {
class MapCSSParserPrivate;
}

typedef void *yyscan_t;

struct MapCSSStringSlice {
    const char *str;
    int len;
};

struct MapCSSZoomRange {
    int low;
    int high;
};
}

%code {
#include "mapcssparser_p.h"
#include "mapcssstyle.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Vantrel;

int mapcsslex(MAPCSSSTYPE *lval, MAPCSSLTYPE *lloc, yyscan_t scanner);

static void mapcsserror(MAPCSSLTYPE *loc, MapCSSParserPrivate *parser, yyscan_t, const char *msg)
{
    parser->setError(QString::fromUtf8(msg), loc->first_line, loc->first_column);
}

static int truncateToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// rgb()/rgba() components are fractions of 1
static uint32_t colorChannel(double value)
{
    return static_cast<uint32_t>(std::clamp(truncateToInt(value * 255.0), 0, 255));
}

static void addCondition(MapCSSBasicSelector *selector, std::vector<MapCSSCondition *> *conditions)
{
    if (!conditions) {
        return;
    }
    for (auto c : *conditions) {
        selector->conditions.emplace_back(c);
    }
    delete conditions;
}

static MapCSSBasicSelector *makeBasicSelector(MapCSSParserPrivate *parser, ObjectType type, MapCSSStringSlice cls,
                                              MapCSSZoomRange zoom, std::vector<MapCSSCondition *> *tests,
                                              MapCSSStringSlice pseudoClass, MapCSSStringSlice layer)
{
    auto selector = new MapCSSBasicSelector;
    selector->objectType = type;
    if (cls.str) {
        selector->classSelector = parser->m_currentStyle->makeClassKey(cls.str, static_cast<std::size_t>(cls.len));
    }
    selector->zoomLow = zoom.low;
    selector->zoomHigh = zoom.high;
    addCondition(selector, tests);
    if (pseudoClass.str) {
        const QByteArray name(pseudoClass.str, pseudoClass.len);
        if (name == "active") {
            selector->pseudoClass |= Active;
        } else if (name == "hovered") {
            selector->pseudoClass |= Hovered;
        } else {
            qWarning() << "Unhandled pseudo class:" << name;
        }
    }
    if (layer.str && QByteArray(layer.str, layer.len) != "default") {
        selector->layer = parser->m_currentStyle->makeLayerKey(layer.str, static_cast<std::size_t>(layer.len));
    }
    return selector;
}

static ObjectType objectTypeForName(MapCSSStringSlice name)
{
    static constexpr struct {
        const char *name;
        ObjectType type;
    } types[] = {
        {"node", ObjectType::Node}, {"way", ObjectType::Way}, {"relation", ObjectType::Relation}, {"area", ObjectType::Area},
        {"line", ObjectType::Line}, {"canvas", ObjectType::Canvas}, {"*", ObjectType::Any},
    };
    const QByteArray n(name.str, name.len);
    for (const auto &t : types) {
        if (n == t.name) {
            return t.type;
        }
    }
    return ObjectType::Any;
}

static MapCSSDeclaration *makeTagDeclaration(MapCSSStringSlice key)
{
    auto decl = new MapCSSDeclaration(MapCSSDeclaration::TagDeclaration);
    decl->setIdentifierValue(key.str, static_cast<std::size_t>(key.len));
    return decl;
}
}

%define api.prefix {mapcss}
%define api.pure full
%define parse.error verbose
%locations
%parse-param {Vantrel::MapCSSParserPrivate *parser} {yyscan_t scanner}
%lex-param {yyscan_t scanner}

%union {
    MapCSSStringSlice str;
    char *strVal;
    double doubleVal;
    uint32_t uintVal;
    bool boolVal;
    int binaryOp;
    MapCSSZoomRange zoomRange;
    Vantrel::MapCSSRule *rule;
    Vantrel::MapCSSSelector *selector;
    Vantrel::MapCSSBasicSelector *basicSelector;
    std::vector<Vantrel::MapCSSCondition *> *conditions;
    Vantrel::MapCSSCondition *condition;
    Vantrel::MapCSSDeclaration *declaration;
}

%token T_LBRACKET T_RBRACKET T_LBRACE T_RBRACE T_LPAREN T_RPAREN
%token T_DOUBLE_COLON T_COLON T_SEMICOLON T_COMMA T_DASH T_PLUS T_ZOOM T_STAR T_EXCLAMATION_MARK T_EQUALS T_DOT
%token <binaryOp> T_BINARY_OP
%token T_KEYWORD_IMPORT T_KEYWORD_URL T_KEYWORD_RGBA T_KEYWORD_RGB T_KEYWORD_SET
%token <boolVal> T_BOOLEAN_LITERAL
%token <str> T_IDENT
%token <uintVal> T_HEX_COLOR
%token <strVal> T_STRING
%token <doubleVal> T_DOUBLE

%type <rule> Declarations
%type <selector> Selectors Selector
%type <basicSelector> BasicSelector
%type <str> ClassSelector PseudoClassSelector LayerSelector Key PropertyName
%type <zoomRange> ZoomRange
%type <conditions> Tests
%type <condition> Test Condition
%type <binaryOp> BinaryOp
%type <declaration> Declaration PropertyValue
%type <doubleVal> DoubleValue

%destructor { std::free($$); } <strVal>
%destructor { delete $$; } <rule> <selector> <basicSelector> <condition> <declaration>
%destructor { if ($$) { for (auto c : *$$) delete c; delete $$; } } <conditions>

%start Ruleset

%%

Ruleset:
  Rule
| Ruleset Rule
;

Rule:
  Selectors T_LBRACE Declarations T_RBRACE
  {
      if (!parser->m_currentClass.isNull()) {
          auto decl = new MapCSSDeclaration(MapCSSDeclaration::ClassDeclaration);
          decl->setClassSelectorKey(parser->m_currentClass);
          $3->addDeclaration(std::unique_ptr<MapCSSDeclaration>(decl));
      }
      $3->setSelector(std::unique_ptr<MapCSSSelector>($1));
      parser->m_currentStyle->addRule(std::unique_ptr<MapCSSRule>($3));
  }
| Import
;

Import:
  T_KEYWORD_IMPORT T_KEYWORD_URL T_LPAREN T_STRING T_RPAREN T_SEMICOLON
  {
      parser->addImport($4, {}, @1.first_line, @1.first_column);
      std::free($4);
      if (parser->m_error) {
          YYABORT;
      }
  }
| T_KEYWORD_IMPORT T_KEYWORD_URL T_LPAREN T_STRING T_RPAREN T_IDENT T_SEMICOLON
  {
      const auto cls = parser->m_currentStyle->makeClassKey($6.str, static_cast<std::size_t>($6.len));
      parser->addImport($4, cls, @1.first_line, @1.first_column);
      std::free($4);
      if (parser->m_error) {
          YYABORT;
      }
  }
;

Selectors:
  Selector { $$ = $1; }
| Selectors T_COMMA Selector
  {
      auto u = dynamic_cast<MapCSSUnionSelector *>($1);
      if (!u) {
          u = new MapCSSUnionSelector;
          u->addSelector(std::unique_ptr<MapCSSSelector>($1));
      }
      u->addSelector(std::unique_ptr<MapCSSSelector>($3));
      $$ = u;
  }
;

Selector:
  BasicSelector { $$ = $1; }
| Selector BasicSelector
  {
      auto chain = dynamic_cast<MapCSSChainedSelector *>($1);
      if (!chain) {
          chain = new MapCSSChainedSelector;
          chain->selectors.emplace_back(static_cast<MapCSSBasicSelector *>($1));
      }
      chain->selectors.emplace_back($2);
      $$ = chain;
  }
;

BasicSelector:
  T_IDENT ClassSelector ZoomRange Tests PseudoClassSelector LayerSelector
  { $$ = makeBasicSelector(parser, objectTypeForName($1), $2, $3, $4, $5, $6); }
| T_STAR ClassSelector ZoomRange Tests PseudoClassSelector LayerSelector
  { $$ = makeBasicSelector(parser, ObjectType::Any, $2, $3, $4, $5, $6); }
;

ClassSelector:
  %empty { $$ = MapCSSStringSlice{nullptr, 0}; }
| T_DOT T_IDENT { $$ = $2; }
;

PseudoClassSelector:
  %empty { $$ = MapCSSStringSlice{nullptr, 0}; }
| T_COLON T_IDENT { $$ = $2; }
;

ZoomRange:
  %empty { $$ = MapCSSZoomRange{0, 0}; }
| T_ZOOM T_DOUBLE T_DASH T_DOUBLE { $$ = MapCSSZoomRange{truncateToInt($2), truncateToInt($4)}; }
| T_ZOOM T_DOUBLE T_DASH { $$ = MapCSSZoomRange{truncateToInt($2), 0}; }
| T_ZOOM T_DOUBLE { $$ = MapCSSZoomRange{truncateToInt($2), truncateToInt($2)}; }
| T_ZOOM T_DASH T_DOUBLE { $$ = MapCSSZoomRange{0, truncateToInt($3)}; }
;

Tests:
  %empty { $$ = nullptr; }
| Tests Test
  {
      $$ = $1 ? $1 : new std::vector<MapCSSCondition *>;
      $$->push_back($2);
  }
;

Test:
  T_LBRACKET Condition T_RBRACKET { $$ = $2; }
;

Condition:
  Key BinaryOp T_IDENT
  {
      $$ = new MapCSSCondition;
      $$->setKey($1.str, static_cast<std::size_t>($1.len));
      $$->setOperation(static_cast<MapCSSCondition::Operator>($2));
      $$->setValue($3.str, static_cast<std::size_t>($3.len));
  }
| Key BinaryOp T_STRING
  {
      $$ = new MapCSSCondition;
      $$->setKey($1.str, static_cast<std::size_t>($1.len));
      $$->setOperation(static_cast<MapCSSCondition::Operator>($2));
      if ($3) {
          $$->setValue(QByteArray($3));
      }
      std::free($3);
  }
| Key BinaryOp DoubleValue
  {
      $$ = new MapCSSCondition;
      $$->setKey($1.str, static_cast<std::size_t>($1.len));
      $$->setOperation(static_cast<MapCSSCondition::Operator>($2));
      $$->setDoubleValue($3);
  }
| T_EXCLAMATION_MARK Key
  {
      $$ = new MapCSSCondition;
      $$->setKey($2.str, static_cast<std::size_t>($2.len));
      $$->setOperation(MapCSSCondition::KeyNotSet);
  }
| Key
  {
      $$ = new MapCSSCondition;
      $$->setKey($1.str, static_cast<std::size_t>($1.len));
      $$->setOperation(MapCSSCondition::KeySet);
  }
;

BinaryOp:
  T_BINARY_OP { $$ = $1; }
| T_EQUALS { $$ = MapCSSCondition::Equal; }
;

LayerSelector:
  %empty { $$ = MapCSSStringSlice{nullptr, 0}; }
| T_DOUBLE_COLON T_IDENT { $$ = $2; }
;

Key:
  T_IDENT { $$ = $1; }
| Key T_COLON T_IDENT { $$ = MapCSSStringSlice{$1.str, static_cast<int>($3.str + $3.len - $1.str)}; }
;

Declarations:
  %empty { $$ = new MapCSSRule; }
| Declarations Declaration
  {
      $$ = $1;
      if ($2->isValid()) {
          $$->addDeclaration(std::unique_ptr<MapCSSDeclaration>($2));
      } else {
          delete $2;
      }
  }
;

Declaration:
  PropertyName T_COLON PropertyValue T_SEMICOLON
  {
      $$ = $3;
      $$->setPropertyName($1.str, static_cast<std::size_t>($1.len));
  }
| T_KEYWORD_SET Key T_EQUALS T_STRING T_SEMICOLON
  {
      $$ = makeTagDeclaration($2);
      $$->setStringValue($4);
  }
| T_KEYWORD_SET Key T_EQUALS T_DOUBLE T_SEMICOLON
  {
      $$ = makeTagDeclaration($2);
      $$->setDoubleValue($4);
  }
| T_KEYWORD_SET Key T_EQUALS T_DASH T_DOUBLE T_SEMICOLON
  {
      $$ = makeTagDeclaration($2);
      $$->setDoubleValue(-$5);
  }
| T_KEYWORD_SET Key T_SEMICOLON
  {
      $$ = makeTagDeclaration($2);
  }
| T_KEYWORD_SET T_DOT T_IDENT T_SEMICOLON
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::ClassDeclaration);
      $$->setClassSelectorKey(parser->m_currentStyle->makeClassKey($3.str, static_cast<std::size_t>($3.len)));
  }
;

PropertyName:
  T_IDENT { $$ = $1; }
| T_IDENT T_DASH PropertyName { $$ = MapCSSStringSlice{$1.str, static_cast<int>($3.str + $3.len - $1.str)}; }
;

PropertyValue:
  Key
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setIdentifierValue($1.str, static_cast<std::size_t>($1.len));
  }
| T_HEX_COLOR
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setColorRgba($1);
  }
| DoubleValue T_IDENT
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setDoubleValue($1);
      $$->setUnit($2.str, static_cast<std::size_t>($2.len));
  }
| DoubleValue
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setDoubleValue($1);
  }
| T_DOUBLE T_COMMA T_DOUBLE
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setDashesValue({$1, $3});
  }
| T_STRING
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      if ($1) {
          $$->setStringValue($1);
      } else {
          $$->setStringValue(QStringLiteral(""));
      }
  }
| T_KEYWORD_RGBA T_LPAREN T_DOUBLE T_COMMA T_DOUBLE T_COMMA T_DOUBLE T_COMMA T_DOUBLE T_RPAREN
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setColorRgba(colorChannel($9) << 24 | colorChannel($3) << 16 | colorChannel($5) << 8 | colorChannel($7));
  }
| T_KEYWORD_RGB T_LPAREN T_DOUBLE T_COMMA T_DOUBLE T_COMMA T_DOUBLE T_RPAREN
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setColorRgba(0xff000000 | colorChannel($3) << 16 | colorChannel($5) << 8 | colorChannel($7));
  }
| T_KEYWORD_URL T_LPAREN T_STRING T_RPAREN
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      if ($3) {
          $$->setStringValue($3);
      } else {
          $$->setStringValue(QStringLiteral(""));
      }
  }
| T_BOOLEAN_LITERAL
  {
      $$ = new MapCSSDeclaration(MapCSSDeclaration::PropertyDeclaration);
      $$->setBoolValue($1);
  }
;

DoubleValue:
  T_DOUBLE { $$ = $1; }
| T_DASH T_DOUBLE { $$ = -$2; }
| T_PLUS T_DOUBLE { $$ = $2; }
;

%%
