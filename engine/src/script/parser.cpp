/*
 * Builds an expression tree in one pass over the tokens, with parent links and per-node precedence
 * in place of a separate operator stack. ksparseexpression checks the stack depth, then lets an
 * ExpressionBuilder grow the tree in the caller's own pointer. Its run loop alternates between
 * expecting an operand, which fills the right side of the last node, and expecting an operator,
 * which climbs to where its precedence puts it. Calls, chunks and properties parse themselves from
 * the same reader, so an attempt that fails has to put the reader back before the word is read
 * another way.
 */
#include "parser.h"

#include "chunk.h"
#include "error.h"
#include "expression.h"
#include "factory.h"
#include "functioncall.h"
#include "handler.h"
#include "keywords.h"
#include "numbers.h"
#include "operators.h"
#include "property.h"
#include "scriptreader.h"
#include "stackguard.h"
#include "varref.h"

namespace {

// Between steps, root is the top of the tree and last is the node the next token attaches to: an
// operator, a prefix, an open parenthesis, or an operand or closed group standing at the top. A
// node belongs to the tree once inserted; until then the code holding it must delete it on
// failure.
class ExpressionBuilder {
public:
    ExpressionBuilder(KSScriptReader& r, bool single, bool items, KSExpression*& out)
        : sp(r), root(out), single(single), items(items), calleritems(items) {}

    KSReaderStatus run();

private:
    KSReaderStatus fail(uint16_t code) {
        KSperror->addsp(code, sp);
        return PS_ERROR;
    }
    // The first operand becomes both root and last, as there is no operator yet to hold it. Later
    // ones become the right side of last: in a + b the b goes under the plus.
    void insertoperand(KSExpression* node) {
        if (last) {
            last->right = node;
            node->parent = last;
        } else {
            root = node;
            last = node;
        }
    }
    bool insertoperator(KSExpression* n);
    // A new operator node, with the precedence of its row.
    static KSExpression* newoperator(uint32_t id) {
        KSExpression* op = KSFactory::newoperator(int32_t(id));
        // Kept in the node because it can change: a sign gets PREC_SIGN and a closed parenthesis
        // PREC_OPERAND.
        op->precedence = ksoperatorprecedence(id);
        return op;
    }
    // A prefix operator or an open parenthesis: an operand that becomes the
    // last node.
    bool insertprefix(KSExpression* n) {
        // A filled right side leaves no place for another operand. The refused node is deleted
        // here, so the caller must not touch it again.
        if (last && last->right) {
            delete n;
            KSperror->addsp(PE_EXPR_PREFIX, sp);
            return false;
        }
        insertoperand(n);
        last = n;
        return true;
    }
    // Also ends the reach of "the", which applies to one operand only.
    void operanddone() {
        expectoperand = false;
        theflag = false;
    }
    KSReaderStatus wordoperand(KSString word);
    KSReaderStatus namedvariable(KSString word, KSString init, bool create);

    KSScriptReader& sp;
    // The caller's pointer itself, so that a partial tree is the caller's to delete after an
    // error.
    KSExpression*& root;
    KSExpression* last = nullptr;
    bool single;
    // Whether a comma joins items at this point. An open parenthesis turns it on, and calleritems
    // restores it when the outermost one closes.
    bool items;
    bool calleritems;
    bool expectoperand = true;
    bool theflag = false;
    // Parentheses opened in this expression and not yet closed.
    uint32_t depth = 0;
};

// Places a binary operator by its precedence. One that binds tighter than last takes over last's
// right operand: in 1 + 2 * 3 the times gets the 2 and becomes the right side of the plus.
// Otherwise it climbs past nodes that bind at least as tightly and takes the one it stops at as
// its left side, so 1 - 2 - 3 is (1 - 2) - 3. An open parenthesis binds loosest of all, which
// keeps the climb inside its group. With nothing on the left the node is deleted here.
bool ExpressionBuilder::insertoperator(KSExpression* n) {
    if (!last) {
        delete n;
        KSperror->addsp(PE_EXPR_NO_LEFT, sp);
        return false;
    }
    uint32_t p = n->precedence;
    if (p <= last->precedence) {
        KSExpression* node = last;
        while (node->parent && p <= node->parent->precedence) node = node->parent;
        // Here the new power operator takes the right operand of the one already there, so 2 ^ 3 ^
        // 2 is read as 2 ^ (3 ^ 2).
        if (node->precedence == PREC_POW && p == PREC_POW) {
            n->left = node->right;
            if (n->left) n->left->parent = n;
            node->right = n;
            n->parent = node;
        } else {
            n->left = node;
            n->parent = node->parent;
            if (node->parent) node->parent->right = n;
            else root = n;
            node->parent = n;
        }
    } else {
        n->left = last->right;
        if (n->left) n->left->parent = n;
        last->right = n;
        n->parent = last;
    }
    last = n;
    return true;
}

// A word used as a variable: found in the handler, or created as a local
// holding `init` when `create` is set.
KSReaderStatus ExpressionBuilder::namedvariable(KSString word, KSString init, bool create) {
    KSHandler* h = sp.gethandler();
    KSVarref* ref = nullptr;
    if (h && h->findvar(word, &ref) == PS_NORMAL) {
    } else if (create) {
        // Without a handler there is nowhere to make a local; with literal names on, the word
        // stands for its own text. KSProperty::resolvechunk reads object names this way.
        if (!h && sp.getliteralnames()) {
            auto* c = new KSConstantref(word);
            c->initpoint(sp);
            insertoperand(c);
            operanddone();
            return PS_NORMAL;
        }
        if (KSexplicitvariables) return fail(PE_EXPR_FACTOR);
        if (!h) return fail(PE_EXPR_TOKEN);
        if (h->newvar(word, init, &ref) != PS_NORMAL || !ref) return fail(PE_EXPR_TOKEN);
    } else {
        // No error is added and nothing is inserted, so the caller can try another reading of the
        // word.
        return PS_NO_MATCH;
    }
    // The reference is not in the tree yet, so a failed key has to delete it here.
    if (ref->parsekey(sp) != PS_NORMAL) {
        delete ref;
        return PS_ERROR;
    }
    ref->initpoint(sp);
    insertoperand(ref);
    operanddone();
    return PS_NORMAL;
}

// A word that is no keyword of the expression tables.
KSReaderStatus ExpressionBuilder::wordoperand(KSString word) {
    // The readings are tried in a fixed order: constant, known variable, then call or new
    // variable. A constant therefore hides a variable of the same name.
    KSExpression* constant = nullptr;
    if (sp.lookupconstant(&constant) == PS_NORMAL) {
        constant->parse(sp, false);
        insertoperand(constant);
        operanddone();
        return PS_NORMAL;
    }
    // Peek at the next token: "(" makes a script function call, "[" an array.
    KSCharClass type = CC_EOF;
    KSReaderStatus st = sp.next(type);
    bool paren = st == PS_NORMAL && type == CC_LPAREN;
    bool bracket = st == PS_NORMAL && type == CC_LBRACK;
    if (st == PS_NORMAL) sp.backup();
    else if (st == PS_ERROR) return PS_ERROR;
    // A "(" rules out the variable, so the word is a call even when the handler has a variable of
    // that name.
    if (!paren && sp.gethandler()) {
        KSReaderStatus found = namedvariable(word, word, false);
        if (found != PS_NO_MATCH) return found;
    }
    // A new name followed by "[" starts as KSemptystring; one without it starts with its own text,
    // so that an unset word reads as itself.
    if (bracket) return namedvariable(word, KSemptystring, true);
    if (paren) {
        auto* call = new KSFunctionCall(word);
        insertoperand(call);
        call->parse(sp, false);
        operanddone();
        return PS_NORMAL;
    }
    return namedvariable(word, word, true);
}

KSReaderStatus ExpressionBuilder::run() {
    for (;;) {
        KSCharClass type = CC_EOF;
        KSReaderStatus st = sp.next(type);
        // The end of the text is a proper finish only after a complete operand and with every
        // parenthesis closed.
        if (st != PS_NORMAL) {
            if (st == PS_ERROR) return PS_ERROR;
            if (expectoperand) return fail(PE_EXPR_NO_OPERAND);
            if (depth > 0) return fail(PE_EXPR_OPEN_PAREN);
            return PS_NORMAL;
        }
        const KSToken* te = nullptr;
        bool found = false;
        // Quoted texts and numbers are not looked up, so a quoted "not" stays a text.
        if (type == CC_WORD || type == CC_OPERATOR || type == CC_MINUS || type == CC_LPAREN ||
            type == CC_RPAREN)
            found = sp.lookup(KT_FACTOR, te) == PS_NORMAL;

        if (!expectoperand) {
            // After a complete operand only an operator, a ")" or an item comma carries on. Any
            // other token goes back for the caller, as "into" does in "put a + b into c"; inside
            // parentheses it is an error.
            bool continues = type == CC_OPERATOR || type == CC_MINUS || type == CC_RPAREN ||
                             (type == CC_COMMA && items) ||
                             (type == CC_WORD && found &&
                              (te->type == TT_UNOP || te->type == TT_BINOP));
            if (!continues) {
                if (depth > 0) return fail(PE_EXPR_IN_PARENS);
                sp.backup();
                return PS_NORMAL;
            }
        }

        if (type == CC_COMMA) {
            // Open parentheses turn items on, so an operand can be left out only outside them.
            // KSemptystring then takes its place, and the comma stays unread for the caller.
            if (expectoperand) {
                if (items) return fail(PE_EXPR_BINARY);
                auto* empty = new KSConstantref(KSemptystring);
                empty->initpoint(sp);
                insertoperand(empty);
                sp.backup();
                return PS_NORMAL;
            }
            KSExpression* item = newoperator(O_ITEM);
            if (!insertoperator(item)) return PS_ERROR;
            item->parse(sp, false);
            expectoperand = true;
            continue;
        }

        if (type == CC_QUOTE) {
            auto* lit = new KSConstantref(sp.gettoken());
            lit->parse(sp, false);
            insertoperand(lit);
            operanddone();
        } else if (type == CC_NUMBER) {
            double d = 0;
            if (!ksstringtonumber(sp.gettoken(), d, false)) return fail(PE_EXPR_FACTOR);
            auto* lit = new KSLiteral(sp.gettoken(), d);
            lit->parse(sp, false);
            insertoperand(lit);
            operanddone();
        } else if (found) {
            switch (te->type) {
            case TT_THE:
                // No operand has been read yet, so the flag waits for the next token.
                theflag = true;
                continue;
            case TT_CHUNK: {
                // The chunk reads its own first word, so the word goes back first.
                sp.backup();
                KSExpression* chunk = new KSChunk(false);
                if (chunk->parse(sp, theflag) != PS_NORMAL) {
                    delete chunk;
                    return fail(PE_EXPR_CHUNK);
                }
                insertoperand(chunk);
                operanddone();
                break;
            }
            case TT_FUNCTION: {
                KSString word = sp.gettoken();
                // Taken behind the word: if the function's parse fails, reading resumes here with
                // the word as a plain name.
                KSReaderPosition after = sp.getposition();
                KSExpression* f = KSFactory::newfunction(int32_t(te->which));
                KSReaderStatus fs = f->parse(sp, theflag);
                if (fs == PS_NORMAL) {
                    insertoperand(f);
                    operanddone();
                    break;
                }
                delete f;
                if (theflag) return fail(PE_EXPR_FUNCTION);
                // Not a call after all: the word stands for a variable or itself.
                sp.setposition(after);
                KSHandler* h = sp.gethandler();
                KSVarref* ref = nullptr;
                if (h && h->findvar(word, &ref) == PS_NORMAL) {
                    ref->initpoint(sp);
                    insertoperand(ref);
                } else if (KSexplicitvariables) {
                    return fail(PE_EXPR_FACTOR);
                } else {
                    auto* c = new KSConstantref(word);
                    c->initpoint(sp);
                    insertoperand(c);
                }
                operanddone();
                break;
            }
            case TT_UNOP:
            case TT_LPAREN: {
                KSExpression* op = newoperator(te->which);
                // PS_BREAK means that the operator has read all it needs and no operand follows.
                KSReaderStatus os = op->parse(sp, theflag);
                if (os == PS_ERROR) {
                    delete op;
                    return PS_ERROR;
                }
                if (!insertprefix(op)) return PS_ERROR;
                if (te->type == TT_LPAREN) {
                    // Inside the group a comma joins items even when the caller has that off:
                    // (1,2),3 then gives the group 1,2 and stops at the second comma.
                    depth++;
                    items = true;
                }
                if (os == PS_BREAK) operanddone();
                else expectoperand = true;
                break;
            }
            case TT_BINOP: {
                if (expectoperand) return fail(PE_EXPR_BINARY);
                KSExpression* op = newoperator(te->which);
                KSReaderStatus os = op->parse(sp, theflag);
                if (os == PS_ERROR) {
                    delete op;
                    return PS_ERROR;
                }
                // Has to come before the type test below, because it is what finds the subject and
                // sets it as the left side.
                if (!insertoperator(op)) return PS_ERROR;
                if (os == PS_BREAK) {
                    // A type test: its subject stands on the right.
                    op->right = op->left;
                    op->left = nullptr;
                    operanddone();
                } else {
                    expectoperand = true;
                }
                break;
            }
            case TT_MINUS: {
                // A minus is binary when last has its right operand, or is a lone operand with
                // neither side set. It is a sign at the start, after "(" and after a binary
                // operator still waiting: in 2 * -3 the times has a left side but no right one, so
                // the minus belongs to the 3.
                bool binary = last && !(last->precedence == PREC_GROUPING && !last->right) &&
                              (last->right || !last->left);
                KSExpression* op = newoperator(te->which);
                if (op->parse(sp, theflag) == PS_ERROR) {
                    delete op;
                    return PS_ERROR;
                }
                if (binary) {
                    if (expectoperand) {
                        delete op;
                        return fail(PE_EXPR_BINARY);
                    }
                    if (!insertoperator(op)) return PS_ERROR;
                } else {
                    // Replaces the precedence of subtraction, which newoperator took from the
                    // table.
                    op->precedence = PREC_SIGN;
                    insertoperand(op);
                    last = op;
                }
                expectoperand = true;
                break;
            }
            case TT_RPAREN: {
                // This ")" closes something the caller opened, such as an argument list, so it
                // goes back unread.
                if (depth == 0) {
                    if (expectoperand) return fail(PE_EXPR_NO_OPERAND);
                    sp.backup();
                    return PS_NORMAL;
                }
                if (!last || !last->right) return fail(PE_EXPR_NO_OPERAND);
                // Climbs to the innermost open group, since closed ones no longer carry
                // PREC_GROUPING. Marking the group PREC_OPERAND makes it one value for what
                // follows: in (1 + 2) * 3 the times takes the whole group as its left side.
                KSExpression* node = last;
                while (node->precedence != PREC_GROUPING && node->parent) node = node->parent;
                node->precedence = PREC_OPERAND;
                depth--;
                if (depth == 0) items = calleritems;
                // A closed group at the top becomes the last node itself, so
                // that what follows it takes the whole group as its operand.
                last = node->parent ? node->parent : node;
                operanddone();
                break;
            }
            case TT_PROPERTY: {
                // Taken behind the word, before backup gives the word to the property. The errors
                // of the attempt are locked because failing is normal here: the word then stands
                // for its own text, unless variables must be declared.
                KSReaderPosition after = sp.getposition();
                KSString word = sp.gettoken();
                sp.backup();
                auto* prop = new KSProperty();
                KSerrorlock++;
                KSReaderStatus ps = prop->parse(sp, theflag);
                KSerrorlock--;
                if (ps == PS_NORMAL) {
                    insertoperand(prop);
                } else {
                    delete prop;
                    sp.setposition(after);
                    if (KSexplicitvariables) return fail(PE_EXPR_FACTOR);
                    auto* c = new KSConstantref(word);
                    c->initpoint(sp);
                    insertoperand(c);
                }
                operanddone();
                break;
            }
            default:
                sp.backup();
                return fail(PE_EXPR_TOKEN);
            }
        } else if (theflag) {
            // An unknown word after "the" is tried as a custom property, which needs "of" and an
            // object. Failing that, it is read as a function call.
            KSReaderPosition after = sp.getposition();
            KSString word = sp.gettoken();
            sp.backup();
            auto* prop = new KSProperty();
            KSerrorlock++;
            KSReaderStatus ps = prop->parse(sp, true);
            KSerrorlock--;
            if (ps == PS_NORMAL) {
                insertoperand(prop);
            } else {
                delete prop;
                sp.setposition(after);
                auto* call = new KSFunctionCall(word);
                insertoperand(call);
                call->parse(sp, true);
            }
            operanddone();
        } else {
            if (type != CC_WORD) return fail(PE_EXPR_TOKEN);
            KSReaderStatus ws = wordoperand(sp.gettoken());
            if (ws != PS_NORMAL) return PS_ERROR;
        }

        // With single set, a + b yields only a. A prefix operator or an open group still keeps the
        // loop going until its operand is complete.
        if (!expectoperand && single && depth == 0) return PS_NORMAL;
    }
}

}  // namespace

KSReaderStatus ksparseexpression(KSScriptReader& sp, bool single, bool items, KSExpression*& out) {
    // Cleared first, so that the caller can delete it after a failure of the depth check too.
    out = nullptr;
    // Function calls and chunks in the operands of function calls and
    // chunks parse one level deeper on the machine stack each.
    if (ksrecursionexceeded()) {
        KSperror->addsp(PE_TOO_DEEP, sp);
        // Set beside the error because this can run while KSerrorlock is raised, as it is during
        // the property attempts in run.
        KSparsetoodeep = true;
        return PS_ERROR;
    }
    ExpressionBuilder b(sp, single, items, out);
    KSReaderStatus st = b.run();
    // The parent links only serve the building.
    return st;
}
