# Numbers of tests/scripts/panel_instrumental.tbk: plm's Grunfeld, firms 1-5, 1935-1940.
#   2SLS;Lhs=inv;Rhs=value;Inst=capital;Panel;Str=firm: plm within with the instrument;
#   ;Random: the quasi-demeaned 2SLS of make_panel_iv_oracle.R; RCM: pvcm(model = "random").
#   Rhs=one,value;Inst=one,capital;Random: the same with the constant (column 1 - theta), s2u
#     from plm's pooled IV with its intercept, fitted by AER::ivreg on the transformed rows.
# Prints the data rows of the script and the coefficients and standard errors to compare.
# Run: Rscript make_panel_iv_script_oracle.R (from this folder).
suppressMessages({ library(plm); library(AER) })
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
pool <- plm(inv ~ value | capital, data = pd, model = "pooling")
s2u1 <- sum(residuals(pool)^2) / (n - 2) - s2fe
th1 <- 1 - sqrt(s2fe / (s2fe + 6 * s2u1))
q <- function(v) v - th1 * gm(v)
re1 <- ivreg(yq ~ cq + xq - 1 | cq + zq - 1,
             data = data.frame(yq = q(y), cq = q(rep(1, n)), xq = q(X[, 1]), zq = q(Z[, 1])))
cat("random_one", coef(re1), sqrt(diag(vcov(re1))), "s2e", s2fe, "s2u", s2u1,
    "s", summary(re1)$sigma, "\n")
