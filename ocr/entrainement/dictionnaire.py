"""Writes the recognition dictionary: one character a line, 502 lines.

Lines 1 to 94 are the printable ASCII characters; then the non-ASCII characters below, in
code-point order. Run: python3 ocr/entrainement/dictionnaire.py ocr/modeles/dictionnaire.txt
"""
import sys


def plage(a, b, sauf=""):
    return [chr(c) for c in range(ord(a), ord(b) + 1) if chr(c) not in sauf]


NON_ASCII = (
    # Latin-1 Supplement: signs, then every letter (× and ÷ are operators)
    list("¡¢£¤¥§©ª«®°±²³µ¶·¹º»¼½¾¿")
    + plage("À", "ÿ")
    # Latin Extended-A: French ligatures and ÿ's capital, and the letters of neighbouring languages
    + list("ĀāĂăĄąĆćČčĎďĘęĚěĞğİıŁłŃńŇňŐőŒœŘřŚśŞşŠšŮůŰűŸŹźŻżŽž")
    # Greek
    + plage("Α", "Ω", sauf="\u03a2")
    + plage("α", "ω")
    # typographic punctuation
    + list("‐‑–—‘’‚“”„†‡•…‰′″‹›‼⁄")
    # superscripts and subscripts
    + list("⁰ⁱ⁴⁵⁶⁷⁸⁹⁺⁻⁼⁽⁾ⁿ₀₁₂₃₄₅₆₇₈₉₊₋₌₍₎")
    # currency (with ¢ £ ¤ ¥ above: 11)
    + list("₣₤₦₩₪€₹")
    # letterlike symbols
    + list("℃℅ℓ№™\u2126\u212b")  # ohm and angstrom signs, not Ω and Å
    # vulgar fractions and Roman numerals
    + list("⅓⅔⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞")
    + plage("Ⅰ", "Ⅻ")
        # arrows
    + list("←↑→↓↔↕↩↪↵⇐⇒⇔")
    # mathematical operators
    + list("∀∂∃∅∆∇∈∉∏∑−∓∕∘∙√∝∞∠∧∨∩∪∫∴∼≈≠≡≤≥⊂⊃⊆⊇⊕⊗⊥⋅")
    # circled and dingbat digits
    + plage("①", "⑳")
    # box drawing and geometric shapes
    + list("─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╦╩╬")
    + list("■□▪▫▲△▶▷►▼▽◀◁◄◆◇◊○◎●◦◯")
    + list("★☆☐☑☒✓✔✗✘")
    + plage("❶", "❿")
)

ASCII = [chr(c) for c in range(0x21, 0x7F)]


def lignes():
    return ASCII + sorted(NON_ASCII)


def verifier(l):
    assert len(l) == 502, len(l)
    assert len(set(l)) == 502
    non_ascii = l[94:]
    assert non_ascii == sorted(non_ascii) and all(ord(c) > 0x7F for c in non_ascii)
    for c in "àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ«»‹›“”‘’„–—…€":
        assert c in l, c
    octets = sum(len(c.encode()) + 1 for c in l)
    assert octets == 1634, octets


if __name__ == "__main__":
    l = lignes()
    deux = sum(1 for c in l if len(c.encode()) == 2)
    print(len(l), "lignes,", deux, "sur deux octets,", sum(len(c.encode()) + 1 for c in l), "octets", file=sys.stderr)
    verifier(l)
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(c + "\n" for c in l))
