# Reference values of the two-way fixed-effects panel regression: plm's Produc (48 states, 17
# years: the dummy form) and a balanced panel of 4 groups over 110 periods made here (the
# double-demeaning form). Writes produc.csv, periods110.csv and panel_twoway_reference.txt
# ("key v1 v2 ..." lines). Run: Rscript make_panel_twoway_oracle.R (from this folder).
suppressMessages(library(plm))
data("Produc", package = "plm")
out <- c(sprintf("# R %s.%s plm %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))

pr <- data.frame(state = as.integer(Produc$state), year = Produc$year, lgsp = log(Produc$gsp),
                 lpcap = log(Produc$pcap), lpc = log(Produc$pc), lemp = log(Produc$emp),
                 unemp = Produc$unemp)
write.csv(pr, "produc.csv", row.names = TRUE)
set.seed(110)
G <- 4; P <- 110
p1 <- data.frame(id = rep(1:G, each = P), t = rep(1:P, G))
p1$x1 <- round(rnorm(G * P) + 0.01 * p1$t, 6)
p1$x2 <- round(runif(G * P) * 3 + p1$id, 6)
p1$y <- round(1 + 0.5 * p1$x1 - 0.25 * p1$x2 + p1$id / 2 + sin(p1$t) + rnorm(G * P), 6)
write.csv(p1, "periods110.csv", row.names = TRUE)

two <- function(tag, d, f, index) {
  w <- plm(f, data = pdata.frame(d, index = index), model = "within", effect = "twoways")
  put(paste0(tag, ".b"), coef(w))
  put(paste0(tag, ".se"), sqrt(diag(vcov(w))))
  ee <- sum(residuals(w)^2)
  put(paste0(tag, ".ee"), ee)
}
two("produc", pr, lgsp ~ lpcap + lpc + lemp + unemp, c("state", "year"))
two("p110", p1, y ~ x1 + x2, c("id", "t"))
writeLines(out, "panel_twoway_reference.txt")

# Two-way random effects on Produc. (1) At plm's Swamy-Arora components: plm's own
# coefficients (balanced, so its transformation is the one with theta1, theta2, theta3).
f <- lgsp ~ lpcap + lpc + lemp + unemp
pp <- pdata.frame(pr, index = c("state", "year"))
re <- plm(f, data = pp, model = "random", effect = "twoways", random.method = "swar")
ec <- ercomp(re)$sigma2
put("produc.re.given", c(ec["idios"], ec["id"], ec["time"]))
put("produc.re.given.b", c(coef(re)[-1], coef(re)[1]))
# (2) The components from the pooled, two-way within and group-means residual variances, and
# the FGLS by hand: x - theta1 xbar(i) - theta2 xbar(t) + theta3 xbar.
X <- as.matrix(pr[, c("lpcap", "lpc", "lemp", "unemp")]); y <- pr$lgsp
n <- nrow(pr); K <- ncol(X); N <- 48; Tn <- 17
s2ols <- sum(residuals(lm(f, data = pr))^2) / (n - K - 1)
w2 <- plm(f, data = pp, model = "within", effect = "twoways")
s2e <- sum(residuals(w2)^2) / (n - N - Tn + 1 - K)
gm <- aggregate(cbind(y, X) ~ pr$state, FUN = mean)
bet <- lm(gm$y ~ as.matrix(gm[, c("lpcap", "lpc", "lemp", "unemp")]))
vb <- Tn * sum(residuals(bet)^2) / (n - K - 1)
hg <- Tn
s2da <- s2ols - s2e; ae1 <- vb - s2e / hg; ae2 <- s2da - ae1
s2w <- ae2 / (1 - 1 / hg); s2u <- s2da - s2w
put("produc.re.components", c(s2e, s2u, s2w))
a1 <- s2e + Tn * s2u; a2 <- s2e + N * s2w; a3 <- a1 + a2 - s2e
t1 <- 1 - sqrt(s2e / a1); t2 <- 1 - sqrt(s2e / a2); t3 <- t1 + t2 + sqrt(s2e / a3) - 1
Xc <- cbind(X, 1)
mi <- function(v) ave(v, pr$state); mt <- function(v) ave(v, pr$year)
Xs <- apply(Xc, 2, function(v) v - t1 * mi(v) - t2 * mt(v) + t3 * mean(v))
ys <- y - t1 * mi(y) - t2 * mt(y) + t3 * mean(y)
bre <- solve(crossprod(Xs), crossprod(Xs, ys))
put("produc.re.b", bre)
put("produc.re.se", sqrt(diag(s2e * solve(crossprod(Xs)))))
writeLines(out, "panel_twoway_reference.txt")
