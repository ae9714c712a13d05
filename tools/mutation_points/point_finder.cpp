/*
 * Walks libclang's syntax tree and collects the places where an operator, a condition, an integer
 * literal, a marked call or a returned value can be replaced. The walk hands each child a Context,
 * derived from its parent, that tells how the child's value is used; the handler for the node's
 * kind then checks its tokens, gets or builds the new text and drops mutants which that context
 * rules out. Handlers work on byte ranges written in the file itself, so code that comes out of a
 * macro gets no points. At the end the points are sorted by offset and repeated ones removed.
 */
#include "point_finder.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "macro_runtime/export.h"
#include "mutation_rules.h"
#include "reads.h"
#include "syntax_tree.h"

namespace mutation_points {

namespace {

bool is_function(CXCursorKind kind) {
  return kind == CXCursor_FunctionDecl || kind == CXCursor_CXXMethod || kind == CXCursor_Constructor ||
         kind == CXCursor_Destructor || kind == CXCursor_ConversionFunction ||
         kind == CXCursor_FunctionTemplate;
}

// Declarations whose expressions are compile-time (array bounds, template arguments, bit-field
// widths) except an initializer after `=`.
bool is_declaration_with_constants(CXCursorKind kind) {
  return kind == CXCursor_VarDecl || kind == CXCursor_FieldDecl || kind == CXCursor_ParmDecl ||
         kind == CXCursor_EnumConstantDecl || kind == CXCursor_NonTypeTemplateParameter ||
         kind == CXCursor_TypedefDecl || kind == CXCursor_TypeAliasDecl || is_function(kind);
}

// Whose expressions are compile-time or never evaluated, whatever their place.
bool holds_only_constants(CXCursorKind kind) {
  return kind == CXCursor_StaticAssert || kind == CXCursor_UnaryExpr /* sizeof, alignof */ ||
         kind == CXCursor_CXXTypeidExpr ||
         kind == CXCursor_DeclRefExpr /* explicit template arguments */ || kind == CXCursor_TypeRef ||
         kind == CXCursor_TemplateRef || kind == CXCursor_CXXBaseSpecifier ||
         kind == CXCursor_OverloadedDeclRef;
}

// Arrays count as pointers because they decay to one in arithmetic. The canonical type is used so
// that a typedef of a pointer is recognised too.
bool is_pointer_like(CXType type) {
  const CXTypeKind kind = clang_getCanonicalType(type).kind;
  return kind == CXType_Pointer || kind == CXType_ConstantArray || kind == CXType_IncompleteArray ||
         kind == CXType_VariableArray || kind == CXType_DependentSizedArray || kind == CXType_NullPtr ||
         kind == CXType_MemberPointer || kind == CXType_BlockPointer;
}

// The values of an integer type a literal is converted to (its mutant must still fit: a constant
// that does not is an overflow warning, and an error in a braced initializer).
struct IntegerRange {
  bool known = false;
  unsigned long long max = 0;
};

IntegerRange integer_range(CXType type) {
  const CXTypeKind kind = clang_getCanonicalType(type).kind;
  const long long bytes = clang_Type_getSizeOf(type);
  // Relies on the order of libclang's type kinds: the integer kinds lie after Bool and up to
  // Int128. A type without a size gives a negative number here. Types of 8 bytes or more get no
  // limit, which also keeps the shift below under 64 bits.
  if (kind <= CXType_Bool || kind > CXType_Int128 || bytes <= 0 || bytes >= 8) return {};
  // The signed kinds start at Char_S, after the unsigned ones. A 2-byte short has 15 value bits
  // and a maximum of 32767; an unsigned char has 8 and 255.
  const bool is_signed = kind >= CXType_Char_S;
  const unsigned bits = static_cast<unsigned>(bytes) * 8 - (is_signed ? 1 : 0);
  return {true, (1ULL << bits) - 1};
}

bool is_logical(const std::string& op) { return op == "&&" || op == "||"; }

// The bits mean something only when known is true; an unknown mask puts no limit on a mutant.
struct BitMask {
  bool known = false;
  unsigned long long bits = 0;
};

// The value of a constant integer expression (a literal, a macro's, a constexpr's).
BitMask constant_bits(CXCursor expression) {
  BitMask out;
  // Null means that the expression could not be evaluated. Any other result belongs to this
  // function and has to be disposed of, even when it is not an integer.
  CXEvalResult result = clang_Cursor_Evaluate(expression);
  if (result == nullptr) return out;
  if (clang_EvalResult_getKind(result) == CXEval_Int) {
    out.known = true;
    out.bits = clang_EvalResult_getAsUnsigned(result);
  }
  clang_EvalResult_dispose(result);
  return out;
}

// What a `return` of the function may be mutated to.
enum class ReturnRule { None, Scalar, Pointer };

ReturnRule return_rule(CXCursor function) {
  // The type is tested as written first, because the canonical type of a deduced auto is already
  // the deduced one.
  const CXType declared = clang_getCursorResultType(function);
  // A deduced or dependent type would follow the mutant's literal.
  if (declared.kind == CXType_Auto || declared.kind == CXType_Unexposed || declared.kind == CXType_Invalid) {
    return ReturnRule::None;
  }
  const CXTypeKind kind = clang_getCanonicalType(declared).kind;
  // The kinds from Bool to LongDouble are consecutive: bool, the character and integer types, and
  // the floating types, which all accept 0 and 1.
  if (kind >= CXType_Bool && kind <= CXType_LongDouble) return ReturnRule::Scalar;
  if (kind == CXType_Pointer) return ReturnRule::Pointer;
  return ReturnRule::None;  // void, enums (no conversion from 0 in C++), classes, references
}

// Where a call stands as a statement: its removal leaves nothing in a block, an empty block as
// the body of if, else, while, for or do (an empty statement there is a warning).
enum class StatementPlace { None, InBlock, ControlBody };

// What a node needs to know about its ancestors. A new Context is built for each child, so a field
// reaches deeper only where child_context copies it: function, returns and constant are handed on
// at each step unless a new function or lambda sets its own, while the facts about the value pass
// through parentheses and implicit conversions.
struct Context {
  std::string function;
  ReturnRule returns = ReturnRule::None;
  bool constant = false;    // compile-time or unevaluated: no points
  bool divisor = false;     // the right operand of / or %, through parentheses and implicit casts
  bool to_pointer = false;  // converted to a pointer (a literal 0 is a null pointer there)
  bool logical_operand = false;  // an operand of && or ||, through implicit conversions only
  IntegerRange converted_to;     // the integer type it is converted to, when narrower than 64 bits
  BitMask compared_bits;         // compared (== !=) with `x & MASK`: a value outside MASK never equals
  BitMask compared_value;        // compared (== !=) with this constant
  BitMask mask_covers;           // the mask of `x & MASK == C`: it must keep C's bits
  StatementPlace place = StatementPlace::None;
};

class Finder {
 public:
  // Keeps references to the unit and the set of names, so both must outlive the Finder.
  Finder(const TranslationUnit& unit, const std::set<std::string>& functions)
      : unit_(unit), source_(unit.source()), functions_(functions), reads_(unit) {}

  FoundPoints run() {
    for (const Node& top : top_level_of(unit_)) visit(top, Context{});
    // The sort is stable so that mutants at one offset stay in the order in which they were added,
    // which is the order of the rules. It also brings equal offsets together, as the search for
    // repeats below needs.
    std::stable_sort(found_.points.begin(), found_.points.end(),
                     [](const MutationPoint& a, const MutationPoint& b) { return a.offset < b.offset; });
    // One mutant once: `return 0` is a return point, not also a constant one.
    std::vector<MutationPoint> unique;
    for (MutationPoint& point : found_.points) {
      bool repeated = false;
      // Looks back only over kept points at the same offset. In an int function `return 0;` gives
      // the return point 0 to 1 first, since visit handles a node before its children; the
      // literal's own 0 to 1 is then dropped.
      for (auto kept = unique.rbegin(); kept != unique.rend() && kept->offset == point.offset; ++kept) {
        repeated = repeated || (kept->length == point.length && kept->mutated == point.mutated);
      }
      if (!repeated) unique.push_back(std::move(point));
    }
    found_.points = std::move(unique);
    // Moves the result out, so run is meant for one call on each Finder.
    return std::move(found_);
  }

 private:
  void visit(const Node& node, const Context& context) {
    const std::vector<Node> children = children_of(unit_, node.cursor);
    if (is_function(node.kind) && clang_isCursorDefinition(node.cursor)) {
      // Recorded whether or not the name was asked for, so that the caller can tell which
      // requested names the file does not define.
      found_.functions.insert(take(clang_getCursorSpelling(node.cursor)));
    }
    if (!context.constant && node.in_file && wanted(context.function)) add_points(node, children, context);
    // The descent goes on where no points were added, because a function further down may be one
    // of the wanted ones.
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].in_file) visit(children[i], child_context(node, context, children, i));
    }
  }

  bool wanted(const std::string& function) const {
    return functions_.empty() || functions_.count(function) != 0;
  }

  // Starts from default values, so what holds for an operand ends at the next operator. In `x / (a
  // + 2)` the parentheses pass divisor on to the sum, but the + does not pass it to the 2.
  Context child_context(const Node& parent, const Context& context, const std::vector<Node>& children,
                        size_t index) const {
    const Node& child = children[index];
    Context out;
    out.function = context.function;
    out.returns = context.returns;
    out.constant = context.constant || holds_only_constants(parent.kind);
    if (is_function(parent.kind)) {
      out.function = take(clang_getCursorSpelling(parent.cursor));
      out.returns = return_rule(parent.cursor);
    }
    // A return inside a lambda leaves the lambda, so the return type of the enclosing function
    // says nothing about it.
    if (parent.kind == CXCursor_LambdaExpr) out.returns = ReturnRule::None;
    // In `int a[4] = {5}` the 4 follows `[` and is marked constant, while the initializer follows
    // `=` and can be mutated.
    if (is_declaration_with_constants(parent.kind) && clang_isExpression(child.kind) &&
        !follows(child.begin, {"=", "(", "{"})) {
      out.constant = true;
    }
    switch (parent.kind) {
      case CXCursor_CaseStmt:
        // The statement is the last child of a case; before it stands one value, or two for a
        // range of values.
        if (index + 1 < children.size()) out.constant = true;  // the label's values
        else out.place = StatementPlace::InBlock;
        break;
      case CXCursor_DefaultStmt:
      case CXCursor_LabelStmt:
        out.place = StatementPlace::InBlock;
        break;
      case CXCursor_CompoundStmt:
        out.place = StatementPlace::InBlock;
        break;
      case CXCursor_IfStmt:
      case CXCursor_WhileStmt:
      case CXCursor_ForStmt: {
        const size_t close = header_close(parent);
        // A child that starts after the closing parenthesis is the body or the else branch. One
        // inside the head, such as the step of a for, keeps place None, because an empty block
        // cannot stand there.
        if (close != SourceMap::npos && child.begin >= source_.token(close).end()) {
          out.place = StatementPlace::ControlBody;
        }
        break;
      }
      case CXCursor_DoStmt:
        // The first child of a do statement is its body, the second its condition.
        if (index == 0) out.place = StatementPlace::ControlBody;
        break;
      case CXCursor_BinaryOperator:
      case CXCursor_CompoundAssignOperator:
        if (children.size() == 2) {
          const std::string op = operator_of(children[0], children[1]);
          out.divisor = index == 1 && is_division(op);
          out.logical_operand = is_logical(op);
          if (op == "==" || op == "!=") {
            const Node& other = children[index == 0 ? 1 : 0];
            // In `(x & 6) == 4` the literal 4 gets the mask 6. Its mutants 5 and 3 both have bit
            // 0, which the mask clears, so neither comparison could ever be true and both are
            // dropped.
            out.compared_bits = mask_of(other);
            out.compared_value = constant_bits(other.cursor);
          }
          // The opposite check protects the mask: in `(x & 7) == 4` the 7 may become 6, which
          // keeps bit 2, but not 8, which loses it.
          if (op == "&") out.mask_covers = context.compared_value;
        }
        break;
      case CXCursor_ParenExpr:
        out.divisor = context.divisor;
        out.to_pointer = context.to_pointer;
        out.converted_to = context.converted_to;
        out.compared_bits = context.compared_bits;
        out.compared_value = context.compared_value;
        out.mask_covers = context.mask_covers;
        break;
      case CXCursor_UnexposedExpr: {  // an implicit conversion, or a wrapper of the same expression
        const CXType type = clang_getCursorType(parent.cursor);
        out.divisor = context.divisor;
        out.to_pointer = context.to_pointer || is_pointer_like(type);
        const IntegerRange range = integer_range(type);
        // The conversion nearest to the literal sets the limit; one without a known range leaves
        // the outer limit in force. For `short s = 32767` the limit is 32767, so the mutant 32768
        // is dropped and 32766 stays.
        out.converted_to = range.known ? range : context.converted_to;
        out.compared_bits = context.compared_bits;
        out.compared_value = context.compared_value;
        out.mask_covers = context.mask_covers;
        // With equal ranges nothing was written around the child, so it stands in the same place
        // as its parent. Otherwise the child is only a part of the statement or operand and must
        // not inherit its place.
        if (child.begin == parent.begin && child.end == parent.end) {
          out.place = context.place;
          out.logical_operand = context.logical_operand;
        }
        break;
      }
      default:
        break;
    }
    return out;
  }

  // Whether the token before `offset` is one of `spellings`.
  bool follows(uint32_t offset, std::initializer_list<std::string_view> spellings) const {
    const size_t at = source_.token_from(offset);
    // When no token is found from the offset on, the last token of the file counts as the one
    // before.
    const size_t before = at == SourceMap::npos ? source_.token_count() : at;
    if (before == 0) return false;
    const std::string& previous = source_.token(before - 1).spelling;
    return std::find(spellings.begin(), spellings.end(), previous) != spellings.end();
  }

  // The `)` that closes the parenthesised head of an if, while or for whose keyword starts `node`.
  size_t header_close(const Node& node) const {
    size_t at = source_.token_at(node.begin);
    // Each token is checked before it is used: unless the text reads keyword, an optional
    // constexpr and `(`, the result is npos and the callers treat the head as unknown.
    if (at == SourceMap::npos || source_.token(at).kind != TokenKind::Keyword) return SourceMap::npos;
    ++at;
    if (at < source_.token_count() && source_.token(at).spelling == "constexpr") ++at;
    if (at >= source_.token_count() || source_.token(at).spelling != "(") return SourceMap::npos;
    return source_.closing_paren(at);
  }

  std::string operator_of(const Node& left, const Node& right) const {
    return operator_between(source_, left, right);
  }

  void add_points(const Node& node, const std::vector<Node>& children, const Context& context) {
    switch (node.kind) {
      case CXCursor_BinaryOperator:
      case CXCursor_CompoundAssignOperator:
        add_operator_points(node, children, context);
        break;
      case CXCursor_IfStmt:
      case CXCursor_WhileStmt:
      case CXCursor_ForStmt:
      case CXCursor_DoStmt:
      case CXCursor_ConditionalOperator:
        add_negation_point(node, children, context);
        break;
      case CXCursor_IntegerLiteral:
        add_constant_points(node, context);
        break;
      case CXCursor_CallExpr:
        add_removed_call_point(node, children, context);
        break;
      case CXCursor_ReturnStmt:
        add_return_point(node, children, context);
        break;
      default:
        break;
    }
  }

  void add(uint32_t offset, uint32_t length, std::string mutated, MutationKind kind, const Context& context) {
    MutationPoint point;
    std::tie(point.line, point.column) = source_.line_column(offset);
    point.offset = offset;
    point.length = length;
    point.original = std::string(source_.bytes(offset, length));
    point.mutated = std::move(mutated);
    point.kind = kind;
    point.function = context.function;
    // A replacement equal to the original text would mutate nothing, so it is not listed.
    if (point.original != point.mutated) found_.points.push_back(std::move(point));
  }

  void add_operator_points(const Node& node, const std::vector<Node>& children, const Context& context) {
    if (children.size() != 2 || !children[0].in_file || !children[1].in_file) return;
    const std::string op = operator_of(children[0], children[1]);
    if (op.empty()) return;
    // The operator is looked up from the end of the left operand. It must lie inside this node and
    // be written in the file, because its bytes are the ones replaced.
    const Token& token = source_.token(source_.token_from(children[0].end));
    if (token.offset < node.begin || token.end() > node.end || !source_.written_in_file(token.offset, token.end())) {
      return;
    }
    if (is_arithmetic(op)) {
      // With pointers p and q, `p + 1` goes on to its minus mutant, while `1 + p` and `p - q` stop
      // here, since neither `1 - p` nor `p + q` compiles.
      const bool left_pointer = is_pointer_like(clang_getCursorType(children[0].cursor));
      const bool right_pointer = is_pointer_like(clang_getCursorType(children[1].cursor));
      // Pointer arithmetic compiles as pointer + or - integer only.
      if ((left_pointer || right_pointer) && !(left_pointer && !right_pointer && is_additive(op))) return;
      // x * 0 to x / 0 would be a constant division by zero.
      if ((op == "*" || op == "*=") && text_of(children[1]) == "0") return;
    }
    const bool left_logical = is_logical_expression(children[0]);
    const bool right_logical = is_logical_expression(children[1]);
    // An unsigned value against 0: u >= 0 always holds and u < 0 never does (a warning).
    const bool zero_right = is_unsigned(written_type(children[0])) && text_of(children[1]) == "0";
    const bool zero_left = is_unsigned(written_type(children[1])) && text_of(children[0]) == "0";
    for (const Replacement& replacement : operator_replacements(op)) {
      // For an unsigned u, `u > 0` keeps only the mutant `u <= 0`: `u >= 0` and `u < 0` are
      // skipped. With the zero on the left the two skipped operators are mirrored.
      if ((zero_right && (replacement.text == ">=" || replacement.text == "<")) ||
          (zero_left && (replacement.text == "<=" || replacement.text == ">"))) {
        continue;
      }
      if (replacement.kind == MutationKind::Logical &&
          (context.logical_operand || left_logical || right_logical)) {
        // && and || bind differently: the mutant keeps the tree in parentheses (and the compiler
        // has no "&& within ||" to warn about).
        if (!source_.written_in_file(node.begin, node.end)) continue;
        // For `a && b && c` the outer operator gives `((a && b) || c)` and the inner one `(a ||
        // b)`, which leaves `(a || b) && c`. Swapping only the token would let && bind tighter and
        // regroup the operands.
        const auto operand = [&](const Node& side, bool logical) {
          const std::string text(source_.bytes(side.begin, side.end - side.begin));
          return logical ? "(" + text + ")" : text;
        };
        add(node.begin, node.end - node.begin,
            "(" + operand(children[0], left_logical) + " " + replacement.text + " " +
                operand(children[1], right_logical) + ")",
            replacement.kind, context);
        continue;
      }
      add(token.offset, token.length, replacement.text, replacement.kind, context);
    }
  }

  // The constant mask of `x & MASK` (either side), through parentheses and implicit conversions.
  BitMask mask_of(const Node& node) const {
    if (node.kind == CXCursor_UnexposedExpr || node.kind == CXCursor_ParenExpr) {
      const std::vector<Node> inner = children_of(unit_, node.cursor);
      return inner.size() == 1 ? mask_of(inner[0]) : BitMask{};
    }
    if (node.kind != CXCursor_BinaryOperator) return {};
    const std::vector<Node> operands = children_of(unit_, node.cursor);
    if (operands.size() != 2 || operator_of(operands[0], operands[1]) != "&") return {};
    // The right side is tried first; the left one counts only when the right is not constant. If
    // neither is, the mask stays unknown.
    const BitMask right = constant_bits(operands[1].cursor);
    return right.known ? right : constant_bits(operands[0].cursor);
  }

  std::string_view text_of(const Node& node) const { return source_.bytes(node.begin, node.end - node.begin); }

  // The type of an expression as written, before its implicit conversions (promotions).
  CXType written_type(const Node& node) const {
    if (node.kind == CXCursor_UnexposedExpr) {
      const std::vector<Node> inner = children_of(unit_, node.cursor);
      // Only a conversion that covers the same bytes as its child is peeled off. An unsigned char
      // compared with 0 is promoted to int, and without this step it would look signed.
      if (inner.size() == 1 && inner[0].begin == node.begin && inner[0].end == node.end) return written_type(inner[0]);
    }
    return clang_getCursorType(node.cursor);
  }

  static bool is_unsigned(CXType type) {
    const CXTypeKind kind = clang_getCanonicalType(type).kind;
    // Uses the order of libclang's kinds again: Bool and the unsigned types up to UInt128 come
    // before the signed ones, so bool counts as unsigned here.
    return kind >= CXType_Bool && kind <= CXType_UInt128;
  }

  // An && or || written without parentheses (implicit conversions around it aside).
  bool is_logical_expression(const Node& node) const {
    if (node.kind == CXCursor_UnexposedExpr) {
      const std::vector<Node> inner = children_of(unit_, node.cursor);
      return inner.size() == 1 && inner[0].begin == node.begin && inner[0].end == node.end &&
             is_logical_expression(inner[0]);
    }
    if (node.kind != CXCursor_BinaryOperator) return false;
    const std::vector<Node> operands = children_of(unit_, node.cursor);
    return operands.size() == 2 && is_logical(operator_of(operands[0], operands[1]));
  }

  // The condition of an if, while, for, do or ?:, as a child.
  const Node* condition_of(const Node& node, const std::vector<Node>& children) const {
    if (node.kind == CXCursor_ConditionalOperator) {
      if (children.size() != 3) return nullptr;  // a ?: b
      const size_t after = source_.token_from(children[0].end);
      // The condition must end right before the `?`, or its byte range is not the whole condition
      // and there is no point.
      return after != SourceMap::npos && source_.token(after).spelling == "?" ? &children[0] : nullptr;
    }
    if (node.kind == CXCursor_DoStmt) {
      if (children.size() != 2) return nullptr;
      const Node& condition = children[1];
      const size_t after = source_.token_from(condition.end);
      const bool closed = after != SourceMap::npos && source_.token(after).spelling == ")";
      return closed && follows(condition.begin, {"("}) ? &condition : nullptr;
    }
    const size_t at = source_.token_at(node.begin);
    const char* keyword = node.kind == CXCursor_IfStmt ? "if" : node.kind == CXCursor_WhileStmt ? "while" : "for";
    if (at == SourceMap::npos || source_.token(at).spelling != keyword) return nullptr;
    // An `if constexpr` is decided at compile time, so its condition is not negated.
    if (at + 1 < source_.token_count() && source_.token(at + 1).spelling == "constexpr") return nullptr;
    const size_t close = header_close(node);
    if (close == SourceMap::npos) return nullptr;
    // The token at + 1 is the opening parenthesis here: constexpr was ruled out above and
    // header_close has checked the rest.
    uint32_t from = source_.token(at + 1).end();
    uint32_t to = source_.token(close).offset;
    if (node.kind == CXCursor_ForStmt) {
      // for (init; condition; step): the condition lies between the head's two semicolons.
      std::vector<uint32_t> semicolons;
      int depth = 0;
      // The scan starts on the head's own `(`, so its semicolons are at depth 1, and those in a
      // nested lambda body lie deeper and are ignored. A range-based for does not have two
      // semicolons and ends at the size test below.
      for (size_t i = at + 1; i < close; ++i) {
        const std::string& spelling = source_.token(i).spelling;
        if (spelling == "(" || spelling == "[" || spelling == "{") ++depth;
        if (spelling == ")" || spelling == "]" || spelling == "}") --depth;
        if (spelling == ";" && depth == 1) semicolons.push_back(source_.token(i).offset);
      }
      if (semicolons.size() != 2) return nullptr;
      from = semicolons[0] + 1;
      to = semicolons[1];
    }
    for (const Node& child : children) {
      const bool expression = clang_isExpression(child.kind) != 0;
      // The condition is the child that ends exactly at the end of its part. In `if (int n = f();
      // n > 0)` the declaration ends before the `;`, so the search goes on to `n > 0`. A
      // declaration that is itself the condition ends at the parenthesis, cannot be negated and
      // gives null.
      if (child.in_file && child.begin >= from && child.end == to) return expression ? &child : nullptr;
    }
    return nullptr;
  }

  void add_negation_point(const Node& node, const std::vector<Node>& children, const Context& context) {
    const Node* condition = condition_of(node, children);
    if (condition == nullptr || !condition->in_file || !source_.written_in_file(condition->begin, condition->end)) {
      return;
    }
    const uint32_t length = condition->end - condition->begin;
    // The parentheses make the `!` apply to the whole condition: `a == b` becomes `!(a == b)`, not
    // `!a == b`.
    add(condition->begin, length, "!(" + std::string(source_.bytes(condition->begin, length)) + ")",
        MutationKind::Negation, context);
  }

  void add_constant_points(const Node& node, const Context& context) {
    const size_t at = source_.token_at(node.begin);
    // A 0 that becomes a pointer is a null pointer, and its mutant 1 would not convert to one.
    if (at == SourceMap::npos || context.to_pointer) return;
    const Token& token = source_.token(at);
    if (token.kind != TokenKind::Literal || token.end() != node.end || !source_.written_in_file(node.begin, node.end)) {
      return;
    }
    for (const std::string& replacement : literal_replacements(token.spelling)) {
      unsigned long long value = 0;
      // The value of each mutant is read back from its spelling, so that the checks below compare
      // numbers whatever the base. In `x / 1` the mutant 0 is dropped, which leaves that literal
      // without a point; `x % 8` gets both 9 and 7.
      if (!literal_value(replacement, value)) continue;
      if (context.divisor && value == 0) continue;
      if (context.converted_to.known && value > context.converted_to.max) continue;
      if (context.compared_bits.known && (value & ~context.compared_bits.bits) != 0) continue;
      if (context.mask_covers.known && (context.mask_covers.bits & ~value) != 0) continue;
      add(token.offset, token.length, replacement, MutationKind::Constant, context);
    }
  }

  bool writes_or_sends(CXCursor function) {
    // The USR names the function itself and not one mention of it, so all calls of a function
    // share one cached answer.
    const std::string usr = take(clang_getCursorUSR(function));
    const auto known = writes_.find(usr);
    if (known != writes_.end()) return known->second;
    bool marked = false;
    // Looks only at the direct children of the declaration and stops at the first matching
    // annotation. The callback has to be a lambda without captures, so the answer travels through
    // the data pointer.
    clang_visitChildren(
        function,
        [](CXCursor child, CXCursor, CXClientData data) {
          if (clang_getCursorKind(child) == CXCursor_AnnotateAttr &&
              take(clang_getCursorSpelling(child)) == MACRO_WRITES_ANNOTATION) {
            *static_cast<bool*>(data) = true;
            return CXChildVisit_Break;
          }
          return CXChildVisit_Continue;
        },
        &marked);
    writes_[usr] = marked;
    return marked;
  }

  // The arguments of a removed call that hold the last reads of a variable, parameter or internal
  // function, each cast to void, so that the mutant leaves nothing unused.
  bool kept_arguments(const Node& call, const std::vector<Node>& children, std::string& kept) const {
    const std::vector<uint32_t> reads = reads_.only_reads_in(call.begin, call.end);
    size_t placed = 0;
    // The first child is the called function, so the arguments start at 1. If `n` is read nowhere
    // else, removing `put(fd, n)` keeps `(void)(n)`.
    for (size_t i = 1; i < children.size(); ++i) {
      const Node& argument = children[i];
      const auto inside = [&](uint32_t read) { return read >= argument.begin && read < argument.end; };
      const size_t count = static_cast<size_t>(std::count_if(reads.begin(), reads.end(), inside));
      if (count == 0) continue;
      if (!argument.in_file || !source_.written_in_file(argument.begin, argument.end)) return false;
      kept += (kept.empty() ? "(void)(" : ", (void)(") +
              std::string(source_.bytes(argument.begin, argument.end - argument.begin)) + ")";
      placed += count;
    }
    // A last read outside the arguments, as when the callee itself is named only here, is not
    // placed. The counts then differ and the call gets no point.
    return placed == reads.size();
  }

  void add_removed_call_point(const Node& node, const std::vector<Node>& children, const Context& context) {
    const CXCursor callee = clang_getCursorReferenced(node.cursor);
    if (clang_Cursor_isNull(callee) || clang_getCursorKind(callee) != CXCursor_FunctionDecl ||
        !writes_or_sends(callee)) {
      return;
    }
    // Accepts `name(...)` and `::name(...)`. A call written as `ns::name(...)` starts with another
    // token and gets no point.
    size_t at = source_.token_at(node.begin);
    if (at != SourceMap::npos && source_.token(at).spelling == "::") ++at;
    if (at == SourceMap::npos || at >= source_.token_count() ||
        source_.token(at).spelling != take(clang_getCursorSpelling(callee)) ||
        !source_.written_in_file(node.begin, node.end)) {
      return;
    }
    std::string kept;
    if (!kept_arguments(node, children, kept)) return;
    const uint32_t length = node.end - node.begin;
    switch (context.place) {
      case StatementPlace::InBlock:
        add(node.begin, length, kept, MutationKind::RemovedCall, context);
        break;
      case StatementPlace::ControlBody: {
        const size_t semicolon = source_.token_at(node.end);
        if (semicolon != SourceMap::npos && source_.token(semicolon).spelling == ";") {
          // The semicolon is replaced as well, because `if (a) {}; else` would cut the else off
          // from its if. With a kept argument the body becomes `{(void)(n);}`.
          add(node.begin, source_.token(semicolon).end() - node.begin, kept.empty() ? "{}" : "{" + kept + ";}",
              MutationKind::RemovedCall, context);
        }
        break;
      }
      case StatementPlace::None:
        // Here the value of the call may be used, so something must take its place: 0, or
        // `((void)(n), 0)` with a kept argument. A void call has no value to replace and is left
        // alone.
        if (clang_getCursorResultType(callee).kind != CXType_Void) {
          add(node.begin, length, kept.empty() ? "0" : "(" + kept + ", 0)", MutationKind::RemovedCall, context);
        }
        break;
    }
  }

  void add_return_point(const Node& node, const std::vector<Node>& children, const Context& context) {
    const size_t at = source_.token_at(node.begin);
    if (at == SourceMap::npos || source_.token(at).spelling != "return" || children.size() != 1 ||
        context.returns == ReturnRule::None) {
      return;
    }
    const Node& value = children[0];
    if (!value.in_file || !clang_isExpression(value.kind) || value.kind == CXCursor_InitListExpr ||
        !source_.written_in_file(value.begin, value.end)) {
      return;
    }
    const std::string_view text = source_.bytes(value.begin, value.end - value.begin);
    unsigned long long number = 1;
    const bool zero = (literal_value(text, number) && number == 0) || text == "false" || text == "nullptr";
    const uint32_t length = value.end - value.begin;
    if (zero) {
      // A function that returns a pointer gets no mutant for a null result, since 1 does not
      // convert to a pointer.
      if (context.returns == ReturnRule::Scalar) add(value.begin, length, "1", MutationKind::Return, context);
      return;
    }
    // The value still computed, and then dropped, where it holds the last read of something.
    if (reads_.only_reads_in(value.begin, value.end).empty()) {
      add(value.begin, length, "0", MutationKind::Return, context);
    } else if (context.returns == ReturnRule::Scalar) {
      // `return f(n);` becomes `return (void)(f(n)), 0;`. Only scalars take this form: the 0 after
      // a comma is a plain int and no longer a null pointer constant, so it would not compile for
      // a pointer.
      add(value.begin, length, "(void)(" + std::string(text) + "), 0", MutationKind::Return, context);
    }
  }

  const TranslationUnit& unit_;
  const SourceMap& source_;
  const std::set<std::string>& functions_;
  const Reads reads_;
  // Answers of writes_or_sends by USR, filled as calls are met.
  std::map<std::string, bool> writes_;
  FoundPoints found_;
};

}  // namespace

FoundPoints find_points(const TranslationUnit& unit, const std::set<std::string>& functions) {
  return Finder(unit, functions).run();
}

}  // namespace mutation_points
