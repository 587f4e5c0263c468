# Numbers of tests/scripts/panel_instrumental.tbk: plm's Grunfeld, firms 1-5, 1935-1940.
#   2SLS;Lhs=inv;Rhs=value;Inst=capital;Panel;Str=firm: plm within with the instrument;
#   ;Random: the quasi-demeaned 2SLS of make_panel_iv_oracle.R; RCM: pvcm(model = "random").
# Prints the data rows of the script and the coefficients and standard errors to compare.
# Run: Rscript make_panel_iv_script_oracle.R (from this folder).
suppressMessages(library(plm))
data("Grunfeld", package = "plm")
d <- Grunfeld[Grunfeld$firm <= 5 & Grunfeld$year <= 1940, c("firm", "year", "inv", "value", "capital")]
for (i in seq_len(nrow(d))) cat(d$firm[i], d$inv[i], d$value[i], d$capital[i], "\n")
pd <- pdata.frame(d, index = c("firm", "year"))
w <- plm(inv ~ value - 1 | capital - 1, data = pd, model = "within")
cat("within", coef(w), sqrt(diag(vcov(w))), "\n")
iv <- function(X, Z, y) {
  W <- solve(crossprod(Z)); XZ <- crossprod(X, Z); M <- XZ %*% W %*% t(XZ)
  b <- solve(M, XZ %*% W %*% crossprod(Z, y)); list(b = b, Mi = solve(M), e = y - X %*% b)
}
X <- as.matrix(d$value); Z <- as.matrix(d$capital); y <- d$inv; g <- d$firm
n <- nrow(d); N <- 5; K <- 1
p <- iv(X, Z, y); s2iv <- sum(p$e^2) / (n - K)
gm <- function(v) ave(v, g)
fe <- iv(X - gm(X[, 1]), Z - gm(Z[, 1]), y - gm(y)); s2fe <- sum(fe$e^2) / (n - N - K)
s2u <- s2iv - s2fe
if (s2u <= 0) s2u <- max(0, sum(p$e^2) / n - sum(fe$e^2) / n)
th <- 1 - sqrt(s2fe / (s2fe + 6 * s2u))
re <- iv(X - th * gm(X[, 1]), Z - th * gm(Z[, 1]), y - th * gm(y))
s2 <- sum(re$e^2) / (n - K)
cat("random", re$b, sqrt(s2 * re$Mi), "s2e", s2fe, "s2u", s2u, "\n")
r <- pvcm(inv ~ value, data = pd, model = "random")
cat("rcm", coef(r), sqrt(diag(vcov(r))), "\n")
